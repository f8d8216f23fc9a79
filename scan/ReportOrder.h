// Outcomes of visits that end in any order, handed on in report order: a row's outcome waits until every row
// before it is decided, so that the list, its order, the journal and a resumed scan are those of one visit at a
// time. Places are a pass's own numbering of its rows, from 0.
#pragma once

#include <cstddef>
#include <map>
#include <utility>

template <typename Outcome> class ReportOrder final {
public:
    // Forgets every outcome held and waits for place next first.
    void restart(std::size_t next)
    {
        m_waiting.clear();
        m_next = next;
    }
    // The first place whose outcome has not been handed on.
    std::size_t next() const { return m_next; }
    // The outcome of place (not before next), held until its turn; a later word on the place replaces it.
    void put(std::size_t place, Outcome outcome)
    {
        if (place >= m_next)
            m_waiting.insert_or_assign(place, std::move(outcome));
    }
    bool holds(std::size_t place) const { return m_waiting.count(place) > 0; }
    std::size_t held() const { return m_waiting.size(); }
    // The outcome whose turn it is, if it has come.
    bool ready() const { return !m_waiting.empty() && m_waiting.begin()->first == m_next; }
    const Outcome &front() const { return m_waiting.begin()->second; }
    // The front outcome is taken back: its place waits for another word.
    void withdrawFront() { m_waiting.erase(m_waiting.begin()); }
    // The front outcome is handed on: the next place's turn.
    void handedOn()
    {
        m_waiting.erase(m_waiting.begin());
        ++m_next;
    }

private:
    std::map<std::size_t, Outcome> m_waiting;
    std::size_t m_next = 0;
};
