// A place in a page's layout for a widget that must never be hidden: a web page that is hidden stops drawing
// its frames, and a scan in the scan view would stall on pages that fill their history from one frame to
// the next. The widget lives on the window's central widget: over its place while the place shows, and tucked
// under the page control, still shown but out of sight, while another page of the window is in front.
#pragma once

#include <QPointer>
#include <QWidget>

class ShownPlace final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShownPlace)
public:
    // floating must be a child of the window's central widget; cover is what it is tucked under.
    ShownPlace(QWidget *floating, QWidget *cover, QWidget *parent);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_floating;
    QPointer<QWidget> m_cover;
    bool m_placed = false; // shown over its place once
};
