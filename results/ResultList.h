// The result list: the patients a scan found (or a list file held), in the order they came, each a group of
// nodes (the patient's identifier with its tick, the client's name, the patient's name, and whatever else a
// hand-edited list holds), and the folder their stored pages are read from.
//
// Nodes are kept in depth-first order, so a node's place in the list is its absolute index, the number
// the check file stores.
#pragma once

#include "ListFile.h"

#include <QHash>
#include <QString>

#include <vector>

class ResultList final {
public:
    int size() const { return static_cast<int>(m_nodes.size()); }
    bool isEmpty() const { return m_nodes.empty(); }
    const ListNode &node(int index) const { return m_nodes[static_cast<std::size_t>(index)]; }
    int parent(int index) const { return m_parent[static_cast<std::size_t>(index)]; }
    const std::vector<int> &children(int parent) const;                         // parent -1: the top-level nodes
    int row(int index) const { return m_row[static_cast<std::size_t>(index)]; } // among its siblings
    const ListNodes &nodes() const { return m_nodes; }

    // Adds a patient's group at the end: the identifier with an unticked box, the client's name and the
    // patient's name without. Returns the identifier's index, or -1 when the patient is listed already.
    // In the names, each line break (CR, LF, CR LF) and a leading run of TABs and spaces become one space;
    // the identifier is kept as it is (it names the page file).
    int addPatient(const QString &id, const QString &clientName, const QString &patientName);
    bool containsPatient(const QString &id) const { return m_patients.contains(id); }
    // The identifier node of a listed patient, -1 when the patient is not listed.
    int patientNode(const QString &id) const { return m_patients.value(id, -1); }
    // Takes a patient's group out of the list (the nodes after it move up); false when it is not listed.
    bool removePatient(const QString &id);
    // Replaces the whole list by nodes in depth-first order (as a list file holds them).
    void assign(const ListNodes &nodes);
    // An empty list of a scan of its own: no list file, nothing saved.
    void clear();

    // Ticks or unticks a node; the tick goes down one level, to the children that have a box of their own.
    // Returns the indices whose tick changed.
    std::vector<int> setChecked(int index, bool checked);

    // The folder the patients' page files are in (absolute), and the term the list was found with (empty
    // for a list opened from a file).
    QString pagesFolder() const { return m_pagesFolder; }
    void setPagesFolder(const QString &folder) { m_pagesFolder = folder; }
    QString term() const { return m_term; }
    void setTerm(const QString &term) { m_term = term; }
    // The page file of the patient the node belongs to (its top-level node's text + ".html"), in the
    // pages folder; empty when that text is no plain file name (a hand-edited list).
    QString pagePath(int index) const;
    // The page file of a patient in folder: the identifier + ".html". Every page file is named by this.
    static QString pageFilePath(const QString &folder, const QString &id);
    // The identifiers of every patient, in order.
    QStringList patientIds() const;

    // The list file the list was opened from or last saved to (empty while it has none), and the nodes as that
    // file holds them: what closing would lose, and which file a save replaces without asking.
    const QString &filePath() const { return m_filePath; }
    const ListNodes &savedNodes() const { return m_savedNodes; }
    // The nodes as they are now are what filePath holds (empty: a file that must not be written over unasked).
    void setSaved(const QString &filePath);
    // The nodes as they are now are kept elsewhere (a scan's journal, closed now): closing loses nothing of
    // them. The list file stays what it was.
    void setKept() { m_savedNodes = m_nodes; }
    // The texts, levels or ticks differ from those the list file (or the journal that kept them) holds.
    bool changedSinceSaved() const;

private:
    void append(const ListNode &node, int parent);

    ListNodes m_nodes;
    std::vector<int> m_parent;
    std::vector<int> m_row;
    std::vector<std::vector<int>> m_children;
    std::vector<int> m_top;
    QHash<QString, int> m_patients; // top-level text to index, for "already listed"
    QString m_pagesFolder;
    QString m_term;
    QString m_filePath;
    ListNodes m_savedNodes;
};
