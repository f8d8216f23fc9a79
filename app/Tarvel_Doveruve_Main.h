// The main window: three pages (the web application, the report and its scan, the results), the actions
// that route its buttons to handlers, and the handlers themselves. Handlers stay short: they read the
// controls, call the module that owns the behaviour and write the result back.
#pragma once

#include "CaptionPanel.h"
#include "DialogProvider.h"
#include "ExportDocument.h"
#include "Icons.h"
#include "JournalLock.h"
#include "ListFile.h"
#include "Mentions.h"
#include "PageCapture.h"
#include "PlacementFile.h"
#include "ResultModel.h"
#include "ScanController.h"
#include "ScanJournal.h"
#include "ScanPass.h"
#include "TarvelAddress.h"
#include "TarvelError.h"
#include "UiScale.h"
#include "Wakefulness.h"

#include <QAccessible>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class BrowserProfiles;
class BrowserView;
class QAbstractButton;
class QAuthenticator;
class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class ReportTable;
class ReportTableModel;
class ScanSession;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTextEdit;
class QTimer;
class QToolButton;
class QTreeView;

struct WindowOptions {
    explicit WindowOptions(QString base, int settleMs = 2000)
        : baseAddress(std::move(base)), settleDelayMs(settleMs)
    {
    }
    QString baseAddress;      // root address of the web application, ending in "/"
    int settleDelayMs = 2000; // wait between asking for a patient page and capturing it
    // Where the window placement file lives: the executable's folder unless given; the fallback (the
    // user's configuration folder unless given) when that folder cannot be written.
    QString placementFolder;
    QString placementFallbackFolder;
    // The settings file that keeps the Tarvel address, beside the program unless given.
    QString settingsFolder;
    // The address came from the command line (a menu entry's --tarvel-address), which wins at every start: a
    // change made in the window lasts for this run only.
    bool addressFromCommandLine = false;
    // What keeps the computer awake during a scan: the desktop's own unless given.
    std::shared_ptr<Wakefulness> wakefulness;
    // Where the window tells a screen reader of a change (a line's new text, an alert): the platform's own unless
    // given.
    std::function<void(QAccessibleEvent *event)> screenReader;
    // The clock every timer of the scan reads: the program's own unless given (a test plays its own).
    ScanClock *scanClock = nullptr;
};

class TForm1 final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)
public:
    TForm1(const WindowOptions &options, BrowserProfiles &profiles, std::shared_ptr<DialogProvider> dialogs,
           QWidget *parent = nullptr);
    ~TForm1() override;

    // The session ends (log-out, shut-down, a signal): close now, reporting problems without a message box
    // nobody is there to answer.
    void closeForSessionEnd();
    // The desktop session is about to end (its manager asks the program to save): the scan stops now,
    // without a question, and nothing more asks the user anything.
    void sessionEnding();

    // Runs one handler; an error it raises is shown in the error report and goes no further.
    template <typename Handler> void guarded(Handler &&handler) noexcept;

    const QString &baseAddress() const { return m_options.baseAddress; }
    const FileDialogSettings &reportDialog() const { return JvOpenDialog1; }

    // The report grid row being scanned; 0 before the first scan.
    std::int32_t Current_Record = 0;

    // Handlers.
    void FormCreate();
    void Action_HomeExecute();
    void ActionLoadReportExecute();
    void Action_Open_ListExecute();
    void Action_Save_ListExecute();
    void Action_ExportExecute();
    void Action_Print_RTFExecute();
    void Action_Save_RTFExecute();
    void JvCheckTreeView1Click();
    void RichEdit3DblClick();
    void JvCaptionPanel_Help_ButtonClick(CaptionPanel *Sender, CaptionPanel::Button Button);
    void Panel1Click();
    bool PrintWithMargins(double left, double right, double top, double bottom, int MarginUnits,
                          std::int32_t copies);
    void Button_StopClick();
    void Button_ResumeClick();
    void Button_RetryClick();
    void Button_Sign_InClick();
    void Button_AddressClick();
    void CheckBox_Several_At_OnceClick();
    void Action_Next_MentionExecute();
    void Action_Previous_MentionExecute();
    // Ctrl+O opens a report, or a list on the Results page; F1 shows the page's help.
    void Action_Open_KeyExecute();
    void Action_Help_KeyExecute();
    // A failed row double-clicked is found in the report grid.
    void List_Failed_RowsDblClick(QListWidgetItem *item);

    // What the window hosts: the scan and the result list own their state; the window shows it.
    ScanSession &scanSession() const { return *m_session; }
    ScanPass &scan() const;
    ResultModel &results() const { return *m_results; }
    TextFormat listFormat() const { return m_listFormat; }
    // The printer the export's print dialog set up.
    QPrinter &printer() const { return *m_printer; }
    // The export's page rectangle in printer dots, relative to the printable area; empty until set.
    QRect exportPageRect() const { return m_pageRect; }
    // The page the viewer shows last.
    const PageBuffer &pageBuffer() const { return m_viewerPage; }
    const PlacementFile &placementFile() const { return m_placement; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void setVisible(bool visible) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildTarvelPage();
    void buildSpreadsheetPage();
    void buildResultsPage();
    void buildHiddenPages();
    void buildActions();
    void wireEvents();
    QAction *makeAction(const QString &caption, const QString &hint, int icon, void (TForm1::*handler)());
    void bindButton(QAbstractButton *button, QAction *action, const QString &caption = {});

    // File dialogs that, once confirmed, make the chosen file's folder the current directory.
    QString chooseFileToOpen(const FileDialogSettings &settings);
    QString chooseFileToSave(const FileDialogSettings &settings);
    void reportError(const QString &message) noexcept;

    void buildScanControls(QHBoxLayout *panel1);
    void connectScan();
    // Every control of the scan drawn from the scan's one snapshot.
    void drawScan(const ScanView &view);
    void showJournalFailed(const QString &message, bool scanStopped);
    void showFailedRow(const FailedRow &failure);
    void askSiteCredentials(const QUrl &url, const QString &realm, QAuthenticator *authenticator);
    void showFailedRows();
    // The list's name in the title, and how many of its patients are ticked, saved or not.
    void showListState();
    // The title: the list's name (marked while it has unsaved changes), and whether the scan is paused.
    void showTitle();
    // The scan runs on (the computer stays awake) or waits for the user (it may sleep; the window asks for
    // attention and the desktop shows a notification where it can).
    void scanGoesOn();
    void scanWaits(const QString &notification);
    // The scan status line, with what is odd about the report (if anything) under it.
    void setScanStatus(const QString &text, bool alert = false);
    void tellScreenReader(QObject *object, QAccessible::Event type);
    void fitScanStatus();
    // Saves the list at path (asking before it replaces another list or other pages there); false when the user
    // cancels. Throws when it cannot be written.
    bool saveListAs(const QString &path);
    FileDialogSettings listSaveDialog() const;
    // Before the list in hand is closed or replaced: ticks that neither its file nor a journal keeps are saved if
    // the user says so. False when the user cancels (or the save did not happen).
    bool keepListChanges();
    void showStoredPage(const QString &path, bool alsoInScanView);
    // The term the results are read for: the one the list was found with, else the one in the box.
    QString mentionTerm() const;
    static QString noAddressYet();
    // Asks for the practice's Tarvel address (offering the one in use) until one of the right form is given or
    // the user cancels; keeps it in the settings file beside the program and uses it from now on. False when
    // cancelled.
    bool askTarvelAddress();
    void useTarvelAddress(const QString &address);
    QString settingsPath() const;
    void showMentions(int node);
    void fitMentions();
    void showMentionPlace(int current, int count);
    void loadHelpTexts();
    void scalePictures(QTextDocument &document) const;
    void restorePlacement();
    // Where a first start opens, on the screen the pointer is on.
    FirstPlacement firstPlacementHere() const;
    QString savePlacement();
    // A size of the layout (drawn for a 12-pixel font) at the desktop's own font size.
    int px(int pixels) const { return m_ui.px(pixels); }
    QSplitter *besideHelp(QWidget *content, CaptionPanel *help, int number);
    void keepDragged(QSplitter *splitter, const QString &name);
    void setHelpWidth(CaptionPanel *help, int width);
    void showDownloadStarted(const QString &path);
    void showDownloadFinished(const QString &path, bool ok, const QString &reason);

    WindowOptions m_options;
    UiScale m_ui;
    BrowserProfiles &m_profiles;
    std::shared_ptr<DialogProvider> m_dialogs;
    IconList ImageList_Small;
    ReportTableModel *m_report = nullptr;
    ResultModel *m_results = nullptr;
    ScanSession *m_session = nullptr;
    std::unique_ptr<ScanQuestions> m_scanQuestions;
    ScanController *m_scan = nullptr;
    ScanView m_drawnScan; // as drawn last
    // The borders the user may drag, each kept under its name in the settings file once dragged.
    struct KeptSplitter {
        QSplitter *splitter;
        QString name;
        bool dragged;
    };
    std::vector<KeptSplitter> m_splitters;
    std::vector<BrowserView *> m_scanViews; // the first is EdgeBrowser2
    class QStackedLayout *m_scanViewStack = nullptr;
    PageBuffer m_viewerPage;
    MentionIndex m_mentions; // where the term stands in each patient's page, worked out when first asked
    PageFormat m_pageFormat; // of the page file read last: later scans write theirs the same way
    TextFormat m_listFormat; // the format of the list opened last, for the next save
    int m_shownNode = -1;    // the results node whose page the results view shows (or tried to)
    std::unique_ptr<QPrinter> m_printer;
    PlacementFile m_placement;
    bool m_placementRestored = false;
    bool m_placementSaved = false;
    bool m_sessionEnding = false;
    bool m_keepMaximised = false; // restored maximised: not yet seen through the window manager's mapping
    QRect m_pageRect;
    std::vector<ExportRow> m_exportRows; // the ticked patients of the export built last
    std::shared_ptr<Wakefulness> m_wakefulness;
    class QSystemTrayIcon *m_tray = nullptr; // only for the scan's notifications

    FileDialogSettings JvOpenDialog1;
    FileDialogSettings JvOpenDialog2;
    FileDialogSettings Save_RTF_Dialog;

    // Pages and controls, named as the users' help texts and the tests know them (by object name).
    QTabWidget *JvPageControl1 = nullptr;
    QWidget *TabSheet1_Tarvel = nullptr;
    QWidget *TabSheet2_Spreadsheet = nullptr;
    QWidget *TabSheet3_Results = nullptr;

    QFrame *Panel3 = nullptr;
    QToolButton *Button5 = nullptr;
    QToolButton *Button_Address = nullptr;
    QLabel *Label_Download = nullptr;
    CaptionPanel *JvCaptionPanel1 = nullptr;
    QTextEdit *RichEdit1 = nullptr;
    BrowserView *EdgeBrowser1 = nullptr;

    QFrame *Panel1 = nullptr;
    QFrame *Panel4 = nullptr;
    QLineEdit *Edit_Search_Term = nullptr;
    QPushButton *Button1 = nullptr;
    QProgressBar *JvGradientProgressBar1 = nullptr;
    QLabel *Label_Complete = nullptr;
    QLabel *Label_Scan_Status = nullptr;
    QPushButton *Button_Stop = nullptr;
    QPushButton *Button_Resume = nullptr;
    QPushButton *Button_Retry = nullptr;
    QPushButton *Button_Sign_In = nullptr;
    QCheckBox *CheckBox_Several_At_Once = nullptr;
    QListWidget *List_Failed_Rows = nullptr;
    QLabel *Label_Failed_Rows = nullptr;
    QLabel *Label_List_State = nullptr;
    CaptionPanel *JvCaptionPanel2 = nullptr;
    QTextEdit *RichEdit2 = nullptr;
    QSplitter *JvxSplitter1 = nullptr;
    QTableView *JvStringGrid1 = nullptr;
    BrowserView *EdgeBrowser2 = nullptr;

    QFrame *Panel8 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *Button2 = nullptr;
    QFrame *Panel6 = nullptr;
    QTreeView *JvCheckTreeView1 = nullptr;
    QTextEdit *RichEdit_Export = nullptr;
    QPlainTextEdit *Memo_Checkboxes = nullptr;
    CaptionPanel *Panel_Export_Options = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    CaptionPanel *JvCaptionPanel3 = nullptr;
    QTextEdit *RichEdit3 = nullptr;
    BrowserView *EdgeBrowser3 = nullptr;
    QLabel *Label_Mentions = nullptr;
    QLabel *Label_Mention_Place = nullptr;

    QTabWidget *JvPageControl_Hidden = nullptr;
    QWidget *TabSheet5_System = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *Label1 = nullptr;
    QPlainTextEdit *SynEdit1 = nullptr;
    QTabWidget *JvPageControl2 = nullptr;

    QAction *Action_Home = nullptr;
    QAction *ActionLoadReport = nullptr;
    QAction *Action_Open_List = nullptr;
    QAction *Action_Save_List = nullptr;
    QAction *Action_Export = nullptr;
    QAction *Action_Print_RTF = nullptr;
    QAction *Action_Save_RTF = nullptr;
    QAction *Action_Next_Mention = nullptr;
    QAction *Action_Previous_Mention = nullptr;
};

template <typename Handler> void TForm1::guarded(Handler &&handler) noexcept
{
    try {
        handler();
    } catch (const TarvelError &error) {
        reportError(error.message());
    } catch (const std::exception &error) {
        reportError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        reportError(tr("An unknown error occurred."));
    }
}
