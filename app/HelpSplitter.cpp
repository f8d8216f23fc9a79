/*
 * A two-pane horizontal splitter that holds its right pane, the help, at a remembered width. The
 * width is updated whenever the user drags the handle. On every resize or setHelpWidth call, the
 * content pane gets whatever width is left.
 */
#include "HelpSplitter.h"

HelpSplitter::HelpSplitter(QWidget *content, QWidget *help, int helpWidth, QWidget *parent)
    : QSplitter(Qt::Horizontal, parent), m_helpWidth(helpWidth)
{
    setHandleWidth(5);
    setChildrenCollapsible(false);
    addWidget(content);
    addWidget(help);
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
    // Records a drag as the new width to keep; value(1, ...) keeps the old width if the help pane
    // is somehow missing.
    connect(this, &QSplitter::splitterMoved, this, [this] { m_helpWidth = sizes().value(1, m_helpWidth); });
    keepHelpWidth();
}

void HelpSplitter::setHelpWidth(int width)
{
    m_helpWidth = width;
    keepHelpWidth();
}

void HelpSplitter::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    keepHelpWidth();
}

void HelpSplitter::keepHelpWidth()
{
    // Where the page's least width leaves less, the splitter gives the help what is left.
    const int whole = width() - handleWidth();
    // Example: width 916 and handle 5 leave 911, so a 300-pixel help leaves 611 for the page. The
    // page never gets less than 1.
    setSizes({qMax(whole - m_helpWidth, 1), m_helpWidth});
}
