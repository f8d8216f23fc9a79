// The report grid's look of the scan: the row in hand drawn apart, and each row's outcome as a mark before its
// first cell (the words are in the cells' tooltip).
#pragma once

#include <QIcon>
#include <QIdentityProxyModel>

#include <array>

class ReportGridModel final : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit ReportGridModel(QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::array<QIcon, 5> m_marks; // by ReportTableModel::RowOutcome
};
