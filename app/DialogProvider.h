// Every dialog the window shows goes through this small interface, so tests can answer them.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QPrinter;
class QWidget;

// What a person gave when a site asked for a user name and password.
struct Credentials {
    QString user;
    QString password;
};

struct FileDialogSettings {
    QString title;
    QString filter;        // Qt filter text, for example "Reports (*.csv)"
    QString defaultSuffix; // without the dot
    QString initialFolder;
    QString fileName; // offered in the folder, for a save; empty: none
};

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // Both return the chosen file's absolute path, or an empty string when the user cancels.
    virtual QString openFile(QWidget *parent, const FileDialogSettings &settings) = 0;
    virtual QString saveFile(QWidget *parent, const FileDialogSettings &settings) = 0;
    virtual bool print(QWidget *parent, QPrinter *printer) = 0;
    virtual void showError(QWidget *parent, const QString &message) = 0;
    // A question with its answers as button captions; the index of the answer chosen, -1 when the user
    // closes the box. Dialogs that cannot ask (scripted runs) close it.
    virtual int ask(QWidget *parent, const QString &question, const QStringList &answers);
    // A line of text to type, offered filled with text; the text typed, or nothing when the user cancels.
    virtual std::optional<QString> askText(QWidget *parent, const QString &question, const QString &text);
    // A user name and a password to type (the password hidden); nothing when the user cancels.
    virtual std::optional<Credentials> askCredentials(QWidget *parent, const QString &question);
};

// The real dialogs.
class QtDialogProvider final : public DialogProvider {
public:
    QString openFile(QWidget *parent, const FileDialogSettings &settings) override;
    QString saveFile(QWidget *parent, const FileDialogSettings &settings) override;
    bool print(QWidget *parent, QPrinter *printer) override;
    void showError(QWidget *parent, const QString &message) override;
    int ask(QWidget *parent, const QString &question, const QStringList &answers) override;
    std::optional<QString> askText(QWidget *parent, const QString &question, const QString &text) override;
    std::optional<Credentials> askCredentials(QWidget *parent, const QString &question) override;
};
