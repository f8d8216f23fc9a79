/*
 * Exposes the result list to Qt's item views. Each model index carries the node's absolute index
 * as its internal id, its row is the node's place among its siblings, and index and parent follow
 * the list's children and parent links. Adding a patient is announced as one inserted top-level
 * row, while assigning, clearing and removing reset the whole model. Ticks go through setChecked,
 * which updates the view and emits checkedChanged for every node the list reports as changed. The
 * optional describe and markup-only callbacks feed the tooltip, description, font and colour
 * roles.
 */
#include "ResultModel.h"

#include <QColor>
#include <QFont>

int ResultModel::nodeOf(const QModelIndex &index) const
{
    // An index from another model gives -1, the same as the invalid root.
    return index.isValid() && index.model() == this ? static_cast<int>(index.internalId()) : -1;
}

QModelIndex ResultModel::indexOf(int node) const
{
    if (node < 0 || node >= m_list.size())
        return {};
    return createIndex(m_list.row(node), 0, static_cast<quintptr>(node));
}

int ResultModel::addPatient(const QString &id, const QString &clientName, const QString &patientName)
{
    // Checked before beginInsertRows, so the view is never told of a row that is not added.
    if (m_list.containsPatient(id))
        return -1;
    // Only the identifier's top-level row is announced; the two name rows are reached through it
    // once it exists.
    const int row = static_cast<int>(m_list.children(-1).size());
    beginInsertRows({}, row, row);
    const int node = m_list.addPatient(id, clientName, patientName);
    endInsertRows();
    return node;
}

void ResultModel::assign(const ListNodes &nodes)
{
    beginResetModel();
    m_list.assign(nodes);
    endResetModel();
}

void ResultModel::clear()
{
    beginResetModel();
    m_list.clear();
    endResetModel();
}

bool ResultModel::removePatient(const QString &id)
{
    if (!m_list.containsPatient(id))
        return false;
    // Every node after the group changes its absolute index, which the model's indexes carry: the view starts
    // over (this happens only when a scan takes back what it found).
    beginResetModel();
    m_list.removePatient(id);
    endResetModel();
    return true;
}

void ResultModel::setChecked(int node, bool checked)
{
    // Only nodes whose tick actually differed are reported, so an untouched child gets no signal.
    for (int changed : m_list.setChecked(node, checked)) {
        const QModelIndex index = indexOf(changed);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        emit checkedChanged(changed, m_list.node(changed).checked);
    }
}

QModelIndex ResultModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.model() != this))
        return {};
    const std::vector<int> &children = m_list.children(nodeOf(parent));
    if (row >= static_cast<int>(children.size()))
        return {};
    return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex ResultModel::parent(const QModelIndex &child) const
{
    const int node = nodeOf(child);
    // A top-level node's parent is -1, which indexOf turns into the invalid root index.
    return node < 0 ? QModelIndex() : indexOf(m_list.parent(node));
}

int ResultModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(m_list.children(nodeOf(parent)).size());
}

int ResultModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    const int node = nodeOf(index);
    if (node < 0)
        return {};
    const ListNode &n = m_list.node(node);
    switch (role) {
    case Qt::DisplayRole:
        // A name joined from an empty first name (" O'Brien") keeps its space in the list file, which reads it
        // back as it was; nobody needs to see it. An identifier is shown as it stands: it names the page file.
        return n.level > 0 ? n.text.trimmed() : n.text;
    case Qt::AccessibleTextRole:
        if (n.level == 0 && m_markupOnly && m_markupOnly(node))
            return tr("%1, found in the page's mark-up only").arg(n.text);
        return n.level > 0 ? n.text.trimmed() : n.text;
    case Qt::FontRole:
    case Qt::ForegroundRole: {
        // Nothing is returned unless the callback is set and says the node is markup-only, so the
        // view uses its default font and colour.
        if (n.level != 0 || !m_markupOnly || !m_markupOnly(node))
            return {};
        if (role == Qt::ForegroundRole)
            return QColor(Qt::darkGray);
        QFont italic;
        italic.setItalic(true);
        return italic;
    }
    case Qt::CheckStateRole:
        if (!n.checkable)
            return {};
        return n.checked ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // Only top-level nodes get a tooltip, so the describer runs only when a patient's node is
        // hovered or read.
        if (!m_describe || m_list.parent(node) != -1)
            return {};
        return m_describe(node);
    default: return {};
    }
}

bool ResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int node = nodeOf(index);
    if (node < 0 || role != Qt::CheckStateRole || !m_list.node(node).checkable)
        return false;
    // Any value other than Qt::Checked, PartiallyChecked included, unticks. The call returns true
    // even when the tick was already so.
    setChecked(node, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ResultModel::flags(const QModelIndex &index) const
{
    const int node = nodeOf(index);
    if (node < 0)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_list.node(node).checkable)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}
