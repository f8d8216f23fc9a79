#include "CaptionPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

CaptionPanel::CaptionPanel(const QString &caption, ButtonSet buttons, int captionHeight, QWidget *parent,
                           int captionPixels)
    : QFrame(parent), m_bar(new QWidget(this)), m_caption(new QLabel(caption, m_bar)), m_body(new QVBoxLayout)
{
    setFrameShape(QFrame::StyledPanel);
    m_bar->setObjectName(QStringLiteral("CaptionBar"));
    m_bar->setFixedHeight(captionHeight);
    m_bar->setAutoFillBackground(true);
    m_bar->setStyleSheet(QStringLiteral("#CaptionBar { background: #2d5f8a; }"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(captionPixels);
    font.setBold(true);
    m_caption->setFont(font);
    m_caption->setStyleSheet(QStringLiteral("color: white;"));
    m_caption->setMinimumWidth(0);

    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(6, 0, 2, 0);
    barLayout->setSpacing(1);
    barLayout->addWidget(m_caption, 1);
    if (buttons & MinimiseRestore) {
        m_minimise = addButton(Button::Minimise, QStyle::SP_TitleBarMinButton, tr("Minimise"));
        m_restore = addButton(Button::Restore, QStyle::SP_TitleBarNormalButton, tr("Restore"));
    }
    if (buttons & CloseOnly)
        m_close = addButton(Button::Close, QStyle::SP_TitleBarCloseButton, tr("Close"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    m_body->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_body, 1);
    setAccessibleName(caption);
}

void CaptionPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (!m_restore)
        return;
    // Too narrow for its caption and both buttons (a minimised help panel): only Restore, whole, and nothing of
    // the text squeezed a letter to a line.
    const int whole = m_bar->layout()->contentsMargins().left() + m_bar->layout()->contentsMargins().right() +
                      m_minimise->width() + m_restore->width() +
                      m_caption->fontMetrics().horizontalAdvance(u'M') * 3;
    const bool narrow = width() < whole;
    m_caption->setVisible(!narrow);
    m_minimise->setVisible(!narrow);
    for (int i = 0; i < m_body->count(); ++i)
        if (QWidget *widget = m_body->itemAt(i)->widget())
            widget->setVisible(!narrow);
}

QString CaptionPanel::caption() const
{
    return m_caption->text();
}

QToolButton *CaptionPanel::captionButton(Button button) const
{
    switch (button) {
    case Button::Minimise: return m_minimise;
    case Button::Restore: return m_restore;
    case Button::Close: return m_close;
    }
    return nullptr;
}

QToolButton *CaptionPanel::addButton(Button button, QStyle::StandardPixmap pixmap, const QString &name)
{
    auto *tool = new QToolButton(m_bar);
    tool->setIcon(style()->standardIcon(pixmap));
    tool->setAutoRaise(true);
    tool->setFixedSize(m_bar->height() - 4, m_bar->height() - 4);
    tool->setToolTip(name);
    tool->setAccessibleName(name);
    m_bar->layout()->addWidget(tool);
    connect(tool, &QToolButton::clicked, this, [this, button] { emit buttonClicked(button); });
    return tool;
}
