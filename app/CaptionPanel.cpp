/*
 * A framed panel with a fixed-height caption bar above a body layout that callers fill through
 * body(). The constructor builds the bar's label and the buttons chosen by the ButtonSet bits.
 * Each button's click is forwarded as buttonClicked with its Button value. While the panel is
 * narrow, resizeEvent hides everything except Restore. Icons are recoloured white so they stay
 * visible on the dark bar.
 */
#include "CaptionPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

CaptionPanel::CaptionPanel(const QString &caption, ButtonSet buttons, int captionHeight, QWidget *parent,
                           int captionPixels)
    : QFrame(parent), m_bar(new QWidget(this)), m_caption(new QLabel(caption, m_bar)), m_body(new QVBoxLayout)
{
    setFrameShape(QFrame::StyledPanel);
    m_bar->setObjectName(QStringLiteral("CaptionBar"));
    // addButton sizes buttons from this height, so it must be fixed before any button is added.
    m_bar->setFixedHeight(captionHeight);
    m_bar->setAutoFillBackground(true);
    // Its buttons white on the bar, lit under the mouse and framed when the keyboard is on them.
    m_bar->setStyleSheet(QStringLiteral("#CaptionBar { background: #2d5f8a; }"
                                        "#CaptionBar QToolButton { border: 1px solid transparent; }"
                                        "#CaptionBar QToolButton:hover { background: #4a7eab; }"
                                        "#CaptionBar QToolButton:focus { border: 1px solid white; }"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(captionPixels);
    font.setBold(true);
    m_caption->setFont(font);
    m_caption->setStyleSheet(QStringLiteral("color: white;"));
    // A zero minimum width lets the label shrink with the panel instead of holding the bar open to
    // the caption's full width.
    m_caption->setMinimumWidth(0);

    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(6, 0, 2, 0);
    barLayout->setSpacing(1);
    barLayout->addWidget(m_caption, 1);
    // ButtonSet values are bits: MinimiseRestore (1) adds two buttons, CloseOnly (2) adds one, and
    // NoButtons (0) leaves only the caption.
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
    // Only panels built with MinimiseRestore have a Restore button, and m_minimise is created
    // together with it, so both can be used below.
    if (!m_restore)
        return;
    // Narrower than about a dozen letters a line (a minimised help panel, or one dragged nearly shut): only
    // Restore, whole, and none of the text broken inside its words.
    const bool narrow = width() < m_caption->fontMetrics().horizontalAdvance(u'M') * 12;
    m_caption->setVisible(!narrow);
    m_minimise->setVisible(!narrow);
    // Only widgets placed directly in the body are toggled; nested layouts and their widgets are
    // left alone.
    for (int i = 0; i < m_body->count(); ++i)
        if (QWidget *widget = m_body->itemAt(i)->widget())
            widget->setVisible(!narrow);
}

QIcon CaptionPanel::whiteIcon(const QIcon &icon, const QSize &size)
{
    QIcon white;
    // A pixmap is rendered at scale 1 and at scale 2, so screens that scale get a sharp white icon
    // too; a ratio the source cannot render is skipped.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = icon.pixmap(size, ratio);
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        // SourceIn keeps each pixel's alpha and replaces its colour, so the glyph's shape survives
        // and turns entirely white.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Painting on a pixmap with a device pixel ratio is done in device-independent units, so
        // the rectangle uses that size in order to cover the whole pixmap at ratio 2.
        painter.fillRect(QRect(QPoint(0, 0), pixmap.deviceIndependentSize().toSize()), Qt::white);
        painter.end();
        white.addPixmap(pixmap);
    }
    return white;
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
    // Buttons that were not requested stay null, so the caller gets nullptr for them.
    return nullptr;
}

QToolButton *CaptionPanel::addButton(Button button, QStyle::StandardPixmap pixmap, const QString &name)
{
    auto *tool = new QToolButton(m_bar);
    tool->setIcon(whiteIcon(style()->standardIcon(pixmap), tool->iconSize()));
    tool->setAutoRaise(true);
    // Example: with a caption height of 24 the buttons are 20 by 20, leaving 2 pixels above and
    // below.
    tool->setFixedSize(m_bar->height() - 4, m_bar->height() - 4);
    tool->setToolTip(name);
    tool->setAccessibleName(name);
    // Relies on the bar's layout already existing, which the constructor creates before adding
    // buttons.
    m_bar->layout()->addWidget(tool);
    connect(tool, &QToolButton::clicked, this, [this, button] { emit buttonClicked(button); });
    return tool;
}
