// The result list as the tree view shows it: one column, the patient's identifier with its tick at the top
// level and the names under it. Every change to the list goes through here, so the view always shows
// what the list holds.
#pragma once

#include "ResultList.h"

#include <QAbstractItemModel>

#include <functional>

class ResultModel final : public QAbstractItemModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResultModel)
public:
    using QAbstractItemModel::QAbstractItemModel;

    const ResultList &list() const { return m_list; }
    // The node's absolute index in the list, -1 for none.
    int nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(int node) const;

    // See ResultList: every change is announced to the view.
    int addPatient(const QString &id, const QString &clientName, const QString &patientName);
    void assign(const ListNodes &nodes);
    bool removePatient(const QString &id);
    void clear();
    void setSaved(const QString &filePath) { m_list.setSaved(filePath); }
    void setKept() { m_list.setKept(); }
    void setChecked(int node, bool checked);
    void setPagesFolder(const QString &folder) { m_list.setPagesFolder(folder); }
    void setTerm(const QString &term) { m_list.setTerm(term); }
    // What a patient's node says when asked for its tooltip or description (where the term stands in its
    // page); worked out only when a node is shown or read.
    void setDescriber(std::function<QString(int node)> describe) { m_describe = std::move(describe); }
    // Whether a patient's match lies only in its page's mark-up (nothing a reader sees holds the term): such a
    // patient is shown in grey italics and heard as such.
    void setMarkupOnly(std::function<bool(int node)> markupOnly) { m_markupOnly = std::move(markupOnly); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // A node's tick changed (by the user or by the program), once for each node it went down to.
    void checkedChanged(int node, bool checked);

private:
    ResultList m_list;
    std::function<QString(int node)> m_describe;
    std::function<bool(int node)> m_markupOnly;
};
