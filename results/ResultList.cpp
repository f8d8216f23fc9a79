/*
 * Keeps the tree of the result list in flat vectors indexed by each node's absolute place: m_nodes
 * holds the nodes, m_parent, m_row and m_children the links, m_top the top-level nodes, and
 * m_patients maps a top-level text to its index. append is the one place that grows all of them
 * together, so they stay the same length. addPatient adds a group at the end, while removePatient
 * and clear go through assign, which rebuilds every vector from a depth-first node sequence. The
 * saved copy of the nodes is compared with the current one to tell whether the list changed.
 */
#include "ResultList.h"

#include "FileNames.h"

#include <QDir>

namespace {

// A name is one line of the list file, after its TAB: a line break in it (a quoted report field over two
// lines) would start a new node, and a leading TAB would make it a level deeper. Each break, and the leading
// run of blanks, becomes one space, so the tree, the saved list and the export show the same name.
QString foldName(const QString &name)
{
    QString folded;
    folded.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == u'\r' || c == u'\n') {
            // CR LF is one break, so "Ann\r\nLee" gives "Ann Lee", not "Ann  Lee".
            if (c == u'\r' && i + 1 < name.size() && name.at(i + 1) == u'\n')
                ++i;
            folded += u' ';
        } else {
            folded += c;
        }
    }
    qsizetype lead = 0;
    while (lead < folded.size() && (folded.at(lead) == u' ' || folded.at(lead) == u'\t'))
        ++lead;
    if (lead > 0)
        folded.replace(0, lead, QStringLiteral(" "));
    return folded;
}

} // namespace

const std::vector<int> &ResultList::children(int parent) const
{
    return parent < 0 ? m_top : m_children[static_cast<std::size_t>(parent)];
}

// The new node's index is the list's size before it is added, and its row is its parent's child
// count before it is added. The parent must already be in the list. Of several top-level nodes
// with the same text, only the first is recorded in m_patients.
void ResultList::append(const ListNode &node, int parent)
{
    const int index = size();
    std::vector<int> &siblings = parent < 0 ? m_top : m_children[static_cast<std::size_t>(parent)];
    m_row.push_back(static_cast<int>(siblings.size()));
    siblings.push_back(index);
    m_nodes.push_back(node);
    m_parent.push_back(parent);
    m_children.emplace_back();
    if (parent < 0 && !m_patients.contains(node.text))
        m_patients.insert(node.text, index);
}

int ResultList::addPatient(const QString &id, const QString &clientName, const QString &patientName)
{
    // Checked first, so a listed patient adds no nodes at all.
    if (m_patients.contains(id))
        return -1;
    const int index = size();
    append({id, 0, true, false}, -1);
    append({foldName(clientName), 1, false, false}, index);
    append({foldName(patientName), 1, false, false}, index);
    return index;
}

bool ResultList::removePatient(const QString &id)
{
    const auto found = m_patients.constFind(id);
    if (found == m_patients.cend())
        return false;
    const int first = *found;
    // The group runs up to the next level-0 node or the end: a patient at 3 with names at 4 and 5
    // and the next patient at 6 erases 3 to 5.
    int end = first + 1;
    while (end < size() && m_nodes[static_cast<std::size_t>(end)].level > 0)
        ++end;
    ListNodes nodes = m_nodes;
    nodes.erase(nodes.begin() + first, nodes.begin() + end);
    // Every later node's index, row and parent shifts, so all the links are rebuilt rather than
    // patched.
    assign(nodes);
    return true;
}

void ResultList::assign(const ListNodes &nodes)
{
    m_nodes.clear();
    m_parent.clear();
    m_row.clear();
    m_children.clear();
    m_top.clear();
    m_patients.clear();
    m_nodes.reserve(nodes.size());
    std::vector<int> path; // the last node added at each level
    for (const ListNode &node : nodes) {
        // A level deeper than the path is capped at one below the last node, and a negative level
        // counts as 0: levels 0, 2, 1 come out as 0, 1, 1, both under the first node.
        path.resize(std::min<std::size_t>(path.size(), static_cast<std::size_t>(std::max(0, node.level))));
        ListNode placed = node;
        placed.level = static_cast<int>(path.size());
        append(placed, path.empty() ? -1 : path.back());
        path.push_back(size() - 1);
    }
}

void ResultList::clear()
{
    // The pages folder and the term are left as they are.
    assign({});
    m_filePath.clear();
    m_savedNodes.clear();
}

void ResultList::setSaved(const QString &filePath)
{
    m_filePath = filePath;
    m_savedNodes = m_nodes;
}

bool ResultList::changedSinceSaved() const
{
    return !ListFile::sameList(m_nodes, m_savedNodes);
}

std::vector<int> ResultList::setChecked(int index, bool checked)
{
    std::vector<int> changed;
    // An index out of range, or a node without a box, changes nothing and gives an empty result.
    if (index < 0 || index >= size() || !m_nodes[static_cast<std::size_t>(index)].checkable)
        return changed;
    const auto tick = [&](int i) {
        ListNode &node = m_nodes[static_cast<std::size_t>(i)];
        if (node.checked != checked) {
            node.checked = checked;
            changed.push_back(i);
        }
    };
    tick(index);
    // Only direct children take the tick; grandchildren keep theirs.
    for (int child : children(index)) {
        if (m_nodes[static_cast<std::size_t>(child)].checkable)
            tick(child);
    }
    return changed;
}

QString ResultList::pagePath(int index) const
{
    // index must be a valid node: parent() indexes the vector directly.
    while (parent(index) >= 0)
        index = parent(index);
    const QString id = node(index).text;
    return FileNames::isPlainFileName(id) ? pageFilePath(m_pagesFolder, id) : QString();
}

QString ResultList::pageFilePath(const QString &folder, const QString &id)
{
    return QDir(folder).filePath(id + QStringLiteral(".html"));
}

QStringList ResultList::patientIds() const
{
    QStringList ids;
    for (int index : m_top)
        ids << node(index).text;
    return ids;
}
