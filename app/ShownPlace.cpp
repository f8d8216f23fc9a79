#include "ShownPlace.h"

#include <QEvent>
#include <QTimer>

#include <algorithm>

ShownPlace::ShownPlace(QWidget *floating, QWidget *cover, QWidget *parent)
    : QWidget(parent), m_floating(floating), m_cover(cover)
{
    setSizePolicy(floating->sizePolicy());
    setMinimumSize(floating->minimumSize());
    // The place moves on the central widget when anything it sits in moves or changes size.
    for (QWidget *w = parent; w && w != floating->parentWidget(); w = w->parentWidget())
        w->installEventFilter(this);
    floating->show();
}

bool ShownPlace::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: follow(); break;
    default: break;
    }
    return QWidget::event(event);
}

bool ShownPlace::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &ShownPlace::follow); // once the layout has placed everything
    return QWidget::eventFilter(watched, event);
}

void ShownPlace::follow()
{
    if (!m_floating || !m_cover)
        return;
    if (!isVisible()) {
        // Not yet shown at its place (its page never in front): at the foot of the cover, behind the page in
        // front, rather than at the corner where the cover's tabs leave it showing through.
        if (!m_placed)
            m_floating->move(m_cover->mapTo(m_floating->parentWidget(),
                                            QPoint(0, std::max(0, m_cover->height() - m_floating->height()))));
        m_floating->stackUnder(m_cover);
        return;
    }
    m_placed = true;
    m_floating->setGeometry(QRect(mapTo(m_floating->parentWidget(), QPoint(0, 0)), size()));
    m_floating->raise();
}
