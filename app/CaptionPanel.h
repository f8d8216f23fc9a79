// A panel with a caption bar: bold white caption text and optional minimise, restore and close buttons.
// Qt has no such widget; the window's help panels and the "Export Options" panel use it.
#pragma once

#include <QFrame>
#include <QStyle>

class QLabel;
class QToolButton;
class QVBoxLayout;

class CaptionPanel final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CaptionPanel)
public:
    enum class Button { Minimise, Restore, Close };
    Q_ENUM(Button)
    enum ButtonSet { NoButtons = 0, MinimiseRestore = 1, CloseOnly = 2 };

    CaptionPanel(const QString &caption, ButtonSet buttons, int captionHeight, QWidget *parent = nullptr,
                 int captionPixels = 13);

    QString caption() const;
    QVBoxLayout *body() const { return m_body; }
    QToolButton *captionButton(Button button) const;

signals:
    void buttonClicked(CaptionPanel::Button button);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *addButton(Button button, QStyle::StandardPixmap pixmap, const QString &name);
    static QIcon whiteIcon(const QIcon &icon, const QSize &size);

    QWidget *m_bar;
    QLabel *m_caption;
    QVBoxLayout *m_body;
    QToolButton *m_minimise = nullptr;
    QToolButton *m_restore = nullptr;
    QToolButton *m_close = nullptr;
};
