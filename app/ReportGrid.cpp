#include "ReportGrid.h"

#include "ReportTable.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

namespace {

using Outcome = ReportTableModel::RowOutcome;

// A mark a glance tells apart, in colour and in shape: a filled dot for a match, a ring for no match, a cross for
// a failure, a dash for an empty history. Drawn at twice the size it is shown, for screens that scale.
QIcon mark(Outcome outcome)
{
    QPixmap pixmap(24, 24);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(2, 2, 8, 8);
    switch (outcome) {
    case Outcome::None: return {};
    case Outcome::Match:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1b, 0x7f, 0x3b));
        painter.drawEllipse(box);
        break;
    case Outcome::NoMatch:
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.2));
        painter.drawEllipse(box);
        break;
    case Outcome::Failed:
        painter.setPen(QPen(QColor(0xb0, 0x00, 0x20), 1.8));
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        break;
    case Outcome::EmptyHistory:
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.8));
        painter.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
        break;
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace

ReportGridModel::ReportGridModel(QObject *parent) : QIdentityProxyModel(parent)
{
    for (const Outcome outcome :
         {Outcome::None, Outcome::Match, Outcome::NoMatch, Outcome::Failed, Outcome::EmptyHistory})
        m_marks[static_cast<std::size_t>(outcome)] = mark(outcome);
}

QVariant ReportGridModel::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case Qt::DecorationRole: {
        if (index.column() != 0)
            break;
        const int outcome = QIdentityProxyModel::data(index, ReportTableModel::kOutcomeRole).toInt();
        if (outcome > 0 && outcome < static_cast<int>(m_marks.size()))
            return m_marks[static_cast<std::size_t>(outcome)];
        return {};
    }
    case Qt::BackgroundRole:
        if (QIdentityProxyModel::data(index, ReportTableModel::kInHandRole).toBool())
            return QColor(0xff, 0xf1, 0xc4);
        break;
    default: break;
    }
    return QIdentityProxyModel::data(index, role);
}
