#include "ShownPlace.h"

#include <QEvent>
#include <QTimer>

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
        m_floating->stackUnder(m_cover);
        return;
    }
    m_floating->setGeometry(QRect(mapTo(m_floating->parentWidget(), QPoint(0, 0)), size()));
    m_floating->raise();
}
