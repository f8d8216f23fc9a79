// A page beside its help panel, with a border the user may drag. The help keeps the width it was given (by the
// layout, a drag, minimise or restore, or the settings file) while the window or a hidden page is resized: the
// page takes every change, as it did when the help had a fixed width.
#pragma once

#include <QSplitter>

class HelpSplitter final : public QSplitter {
    Q_OBJECT
public:
    HelpSplitter(QWidget *content, QWidget *help, int helpWidth, QWidget *parent = nullptr);
    int helpWidth() const { return m_helpWidth; }
    void setHelpWidth(int width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void keepHelpWidth();
    int m_helpWidth;
};
