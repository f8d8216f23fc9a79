#include "Tarvel_Doveruve_Main.h"

#include "BrowserProfiles.h"
#include "BrowserView.h"
#include "KnownFolders.h"
#include "ReportTable.h"
#include "ScanDriver.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

static void initResources()
{
    Q_INIT_RESOURCE(resources); // the library's resources, which the linker would otherwise leave out
}

namespace {

const char *const kReportPagePath = "administration/reports/viewKpiReport/?kpi_analysis_id=9";

QFont uiFont(const QString &family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

QFrame *panel(QWidget *parent, const QString &name, QFrame::Shape shape = QFrame::StyledPanel)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

QVBoxLayout *column(QWidget *parent)
{
    auto *layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QHBoxLayout *row()
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QTextEdit *helpBox(QWidget *parent, const QString &name, const QFont &font)
{
    auto *box = new QTextEdit(parent);
    box->setObjectName(name);
    box->setFont(font);
    box->setPlainText(name); // the box's own name until its help text is loaded
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setAccessibleName(name);
    return box;
}

} // namespace

TForm1::TForm1(const WindowOptions &options, BrowserProfiles &profiles, std::shared_ptr<DialogProvider> dialogs,
               QWidget *parent)
    : QMainWindow(parent), m_options(options), m_profiles(profiles), m_dialogs(std::move(dialogs)),
      ImageList_Small(makeSmallIcons()),
      m_placement(options.placementFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                    : options.placementFolder,
                  options.placementFallbackFolder.isEmpty()
                      ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                      : options.placementFallbackFolder)
{
    initResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tarvel Doveruve"));
    setWindowIcon(applicationIcon());
    setFont(uiFont(QStringLiteral("Segoe UI"), 12));
    resize(916, 441);

    JvOpenDialog1 = {tr("Open"), tr("Comma-separated reports (*.csv)"), QStringLiteral("csv"), {}};
    JvOpenDialog2 = {tr("Open"), tr("Result lists (*.dat)"), QStringLiteral("dat"), {}};
    Save_RTF_Dialog = {tr("Save"), tr("Rich Text File (*.rtf);;All files (*)"), QStringLiteral("rtf"), {}};

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(central);
    JvPageControl1 = new QTabWidget(central);
    JvPageControl1->setObjectName(QStringLiteral("JvPageControl1"));
    JvPageControl1->setDocumentMode(false);
    // Active tab in the highlight colour, tabs light up under the mouse, lines between tabs.
    JvPageControl1->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: 4px 12px; border-right: 1px solid palette(mid); }"
                       "QTabBar::tab:selected { color: palette(highlight); font-weight: bold; }"
                       "QTabBar::tab:hover { background: palette(light); }"
                       "QTabBar::tab:disabled { color: palette(mid); }"));
    column(central)->addWidget(JvPageControl1);

    buildActions();
    buildTarvelPage();
    buildSpreadsheetPage();
    buildResultsPage();
    buildHiddenPages();

    JvThreadTimer1 = new QTimer(this);
    JvThreadTimer1->setObjectName(QStringLiteral("JvThreadTimer1"));
    JvThreadTimer1->setSingleShot(true);
    JvThreadTimer1->setTimerType(Qt::PreciseTimer); // a coarse timer may end the settle delay early
    JvThreadTimer1->setInterval(m_options.settleDelayMs);

    m_scan = new ScanDriver(*JvThreadTimer1, m_options.baseAddress, this);
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    wireEvents();
    connectScan();
    JvPageControl1->setCurrentIndex(0);
    guarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // Closed some other way than through the window's own close: keep the placement all the same.
    if (m_placementRestored && !m_placementSaved)
        savePlacement();
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_placementRestored) {
        m_placementRestored = true;
        guarded([this] { restorePlacement(); });
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && m_placementRestored && !m_placementSaved) {
        const QString error = savePlacement();
        if (!error.isEmpty())
            reportError(error);
    }
}

void TForm1::restorePlacement()
{
    const StoredPlacement stored = m_placement.read(screen()->virtualSize());
    if (stored.formVersion.value_or(0) < 0)
        return;
    if (stored.normalRect) {
        QList<QRect> screens;
        for (const QScreen *s : QGuiApplication::screens())
            screens << s->availableGeometry();
        setGeometry(keepOnScreen(*stored.normalRect, screens));
    }
    // A window left minimised opens normal: nobody expects a program to start out of sight.
    if (stored.showCmd == WindowPlacement::Maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

QString TForm1::savePlacement()
{
    m_placementSaved = true;
    WindowPlacement placement;
    placement.showCmd = isMinimized()   ? WindowPlacement::Minimised
                        : isMaximized() ? WindowPlacement::Maximised
                                        : WindowPlacement::Normal;
    placement.pixelsPerInch = qRound(screen()->logicalDotsPerInch());
    placement.normalRect = normalGeometry().isValid() ? normalGeometry() : geometry();
    return m_placement.write(placement, screen()->virtualSize());
}

QAction *TForm1::makeAction(const QString &caption, const QString &hint, int icon, void (TForm1::*handler)())
{
    auto *action = new QAction(ImageList_Small[icon], caption, this);
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setStatusTip(hint);
    connect(action, &QAction::triggered, this,
            [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    return action;
}

void TForm1::buildActions()
{
    Action_Home = makeAction(tr("Home"), {}, 5, &TForm1::Action_HomeExecute);
    Action_Home->setObjectName(QStringLiteral("Action_Home"));
    ActionLoadReport = makeAction(tr("Open"), tr("Load Report"), 11, &TForm1::ActionLoadReportExecute);
    ActionLoadReport->setObjectName(QStringLiteral("ActionLoadReport"));
    Action_Open_List = makeAction(tr("Open"), {}, 11, &TForm1::Action_Open_ListExecute);
    Action_Open_List->setObjectName(QStringLiteral("Action_Open_List"));
    Action_Save_List = makeAction(tr("Save"), {}, 10, &TForm1::Action_Save_ListExecute);
    Action_Save_List->setObjectName(QStringLiteral("Action_Save_List"));
    Action_Export = makeAction(tr("Export"), {}, 12, &TForm1::Action_ExportExecute);
    Action_Export->setObjectName(QStringLiteral("Action_Export"));
    Action_Print_RTF = makeAction(tr("Print"), {}, 13, &TForm1::Action_Print_RTFExecute);
    Action_Print_RTF->setObjectName(QStringLiteral("Action_Print_RTF"));
    Action_Save_RTF = makeAction(tr("Save"), {}, 10, &TForm1::Action_Save_RTFExecute);
    Action_Save_RTF->setObjectName(QStringLiteral("Action_Save_RTF"));
}

void TForm1::bindButton(QAbstractButton *button, QAction *action, const QString &caption)
{
    button->setText(caption.isEmpty() ? action->text() : caption);
    button->setToolTip(action->statusTip());
    button->setAccessibleName(button->text());
    button->setEnabled(action->isEnabled());
    connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
}

void TForm1::buildTarvelPage()
{
    TabSheet1_Tarvel = new QWidget(JvPageControl1);
    TabSheet1_Tarvel->setObjectName(QStringLiteral("TabSheet1_Tarvel"));
    JvPageControl1->addTab(TabSheet1_Tarvel, ImageList_Small[1], tr("Tarvel"));
    auto *page = column(TabSheet1_Tarvel);

    Panel3 = panel(TabSheet1_Tarvel, QStringLiteral("Panel3"));
    Panel3->setFixedHeight(41);
    auto *bar = new QHBoxLayout(Panel3);
    bar->setContentsMargins(16, 8, 8, 8);
    bar->setSpacing(12);
    Button5 = new QToolButton(Panel3);
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setDefaultAction(Action_Home);
    Button5->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Button5->setFixedSize(81, 25);
    Button5->setAccessibleName(Action_Home->text());
    bar->addWidget(Button5);
    Label_Download = new QLabel(Panel3);
    Label_Download->setObjectName(QStringLiteral("Label_Download"));
    Label_Download->setTextFormat(Qt::RichText);
    Label_Download->setOpenExternalLinks(true);
    Label_Download->setTextInteractionFlags(Qt::TextBrowserInteraction);
    Label_Download->setAccessibleName(tr("Download"));
    bar->addWidget(Label_Download, 1);
    page->addWidget(Panel3);

    auto *body = row();
    EdgeBrowser1 = new BrowserView(m_profiles.shared(), TabSheet1_Tarvel);
    EdgeBrowser1->setObjectName(QStringLiteral("EdgeBrowser1"));
    EdgeBrowser1->setAccessibleName(tr("Tarvel"));
    body->addWidget(EdgeBrowser1, 1);
    JvCaptionPanel1 =
        new CaptionPanel(tr("Tarvel - Homepage Help"), CaptionPanel::MinimiseRestore, 24, TabSheet1_Tarvel);
    JvCaptionPanel1->setObjectName(QStringLiteral("JvCaptionPanel1"));
    JvCaptionPanel1->setFixedWidth(350);
    RichEdit1 = helpBox(JvCaptionPanel1, QStringLiteral("RichEdit1"), uiFont(QStringLiteral("Segoe UI"), 12));
    JvCaptionPanel1->body()->addWidget(RichEdit1);
    body->addWidget(JvCaptionPanel1);
    page->addLayout(body, 1);
}

void TForm1::buildSpreadsheetPage()
{
    TabSheet2_Spreadsheet = new QWidget(JvPageControl1);
    TabSheet2_Spreadsheet->setObjectName(QStringLiteral("TabSheet2_Spreadsheet"));
    JvPageControl1->addTab(TabSheet2_Spreadsheet, ImageList_Small[1], tr("Spreadsheet"));
    auto *page = column(TabSheet2_Spreadsheet);

    Panel1 = panel(TabSheet2_Spreadsheet, QStringLiteral("Panel1"));
    Panel1->setFixedHeight(73);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(1, 1, 1, 1);
    Panel4 = panel(Panel1, QStringLiteral("Panel4"), QFrame::NoFrame);
    Panel4->setFixedWidth(225);
    top->addWidget(Panel4);
    buildScanControls(top);

    Edit_Search_Term = new QLineEdit(QStringLiteral("COHAT"), Panel4);
    Edit_Search_Term->setObjectName(QStringLiteral("Edit_Search_Term"));
    Edit_Search_Term->setGeometry(9, 12, 121, 23);
    Edit_Search_Term->setAccessibleName(tr("Search term"));
    Button1 = new QPushButton(Panel4);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(152, 11, 65, 25);
    bindButton(Button1, ActionLoadReport);
    auto *panel4Layout = column(Panel4);
    panel4Layout->addStretch(1);
    JvGradientProgressBar1 = new QProgressBar(Panel4);
    JvGradientProgressBar1->setObjectName(QStringLiteral("JvGradientProgressBar1"));
    JvGradientProgressBar1->setFixedHeight(21);
    JvGradientProgressBar1->setRange(0, 100);
    JvGradientProgressBar1->setValue(0);
    JvGradientProgressBar1->setTextVisible(false);
    JvGradientProgressBar1->setAccessibleName(tr("Scan progress"));
    // A gradient from dark teal (red 0, green 64, blue 64) to lime over the panel's own colour.
    JvGradientProgressBar1->setStyleSheet(
        QStringLiteral("QProgressBar { background: palette(window); border: 1px solid palette(mid); }"
                       "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                       "stop:0 rgb(0, 64, 64), stop:1 rgb(0, 255, 0)); }"));
    panel4Layout->addWidget(JvGradientProgressBar1);
    Label_Complete = new QLabel(tr("Complete"), Panel4);
    Label_Complete->setObjectName(QStringLiteral("Label_Complete"));
    Label_Complete->move(24, 56);
    Label_Complete->setAutoFillBackground(true);
    Label_Complete->adjustSize();
    Label_Complete->raise();
    Label_Complete->hide();
    page->addWidget(Panel1);

    auto *body = row();
    JvxSplitter1 = new QSplitter(Qt::Horizontal, TabSheet2_Spreadsheet);
    JvxSplitter1->setObjectName(QStringLiteral("JvxSplitter1"));
    JvxSplitter1->setHandleWidth(5);
    JvxSplitter1->setChildrenCollapsible(false);
    JvStringGrid1 = new QTableView(JvxSplitter1);
    JvStringGrid1->setObjectName(QStringLiteral("JvStringGrid1"));
    JvStringGrid1->setAccessibleName(tr("Report"));
    JvStringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    JvStringGrid1->setShowGrid(true);
    JvStringGrid1->verticalHeader()->hide();
    JvStringGrid1->horizontalHeader()->setFont(uiFont(QStringLiteral("Segoe UI"), 12));
    JvStringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    JvStringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    JvStringGrid1->verticalHeader()->setDefaultSectionSize(20);
    JvStringGrid1->horizontalHeader()->setDefaultSectionSize(110);
    JvStringGrid1->setWordWrap(false);
    m_report = new ReportTableModel(this);
    JvStringGrid1->setModel(m_report);
    EdgeBrowser2 = new BrowserView(m_profiles.shared(), JvxSplitter1);
    EdgeBrowser2->setObjectName(QStringLiteral("EdgeBrowser2"));
    EdgeBrowser2->setAccessibleName(tr("Scan view"));
    JvxSplitter1->addWidget(JvStringGrid1);
    JvxSplitter1->addWidget(EdgeBrowser2);
    JvxSplitter1->setStretchFactor(0, 1);
    JvxSplitter1->setStretchFactor(1, 0);
    JvxSplitter1->setSizes({916 - 300 - 192 - 5, 192});
    body->addWidget(JvxSplitter1, 1);
    JvCaptionPanel2 =
        new CaptionPanel(tr("Spreadsheet Help"), CaptionPanel::MinimiseRestore, 20, TabSheet2_Spreadsheet);
    JvCaptionPanel2->setObjectName(QStringLiteral("JvCaptionPanel2"));
    JvCaptionPanel2->setFixedWidth(300);
    RichEdit2 = helpBox(JvCaptionPanel2, QStringLiteral("RichEdit2"), uiFont(QStringLiteral("Segoe UI"), 12));
    JvCaptionPanel2->body()->addWidget(RichEdit2);
    body->addWidget(JvCaptionPanel2);
    page->addLayout(body, 1);
}

void TForm1::buildResultsPage()
{
    TabSheet3_Results = new QWidget(JvPageControl1);
    TabSheet3_Results->setObjectName(QStringLiteral("TabSheet3_Results"));
    JvPageControl1->addTab(TabSheet3_Results, ImageList_Small[9], tr("Results"));
    auto *page = column(TabSheet3_Results);

    Panel8 = panel(TabSheet3_Results, QStringLiteral("Panel8"));
    Panel8->setFixedHeight(41);
    BitBtn1 = new QPushButton(Panel8);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(8, 0, 75, 25);
    bindButton(BitBtn1, Action_Open_List, tr("Open"));
    BitBtn2 = new QPushButton(Panel8);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(96, 0, 75, 25);
    bindButton(BitBtn2, Action_Save_List, tr("Save"));
    Button2 = new QPushButton(Panel8);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(193, 0, 75, 25);
    bindButton(Button2, Action_Export);
    page->addWidget(Panel8);

    auto *body = row();
    Panel6 = panel(TabSheet3_Results, QStringLiteral("Panel6"));
    Panel6->setFixedWidth(265);
    auto *left = column(Panel6);
    JvCheckTreeView1 = new QTreeWidget(Panel6);
    JvCheckTreeView1->setObjectName(QStringLiteral("JvCheckTreeView1"));
    JvCheckTreeView1->setAccessibleName(tr("Results"));
    JvCheckTreeView1->setHeaderHidden(true);
    JvCheckTreeView1->setIndentation(19);
    JvCheckTreeView1->setUniformRowHeights(true);
    JvCheckTreeView1->setStyleSheet(QStringLiteral("QTreeView::item { height: 18px; }"));
    // The selected patient stays highlighted while the user reads its page on the right.
    QPalette treePalette = JvCheckTreeView1->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        treePalette.setColor(QPalette::Inactive, role, treePalette.color(QPalette::Active, role));
    JvCheckTreeView1->setPalette(treePalette);
    left->addWidget(JvCheckTreeView1, 1);
    RichEdit_Export = new QTextEdit(Panel6);
    RichEdit_Export->setObjectName(QStringLiteral("RichEdit_Export"));
    RichEdit_Export->setAccessibleName(tr("Export"));
    RichEdit_Export->setFont(uiFont(QStringLiteral("Segoe UI"), 12));
    RichEdit_Export->setLineWrapMode(QTextEdit::NoWrap);
    RichEdit_Export->setTabChangesFocus(false);
    RichEdit_Export->setFixedHeight(168);
    left->addWidget(RichEdit_Export);
    Memo_Checkboxes = new QPlainTextEdit(Panel6);
    Memo_Checkboxes->setObjectName(QStringLiteral("Memo_Checkboxes"));
    Memo_Checkboxes->setFixedHeight(89);
    Memo_Checkboxes->hide();
    left->addWidget(Memo_Checkboxes);

    Panel_Export_Options = new CaptionPanel(tr("Export Options"), CaptionPanel::CloseOnly, 20, Panel6);
    Panel_Export_Options->setObjectName(QStringLiteral("Panel_Export_Options"));
    Panel_Export_Options->setGeometry(81, 32, 142, 145);
    Panel_Export_Options->setAutoFillBackground(true);
    auto *options = new QWidget(Panel_Export_Options);
    Button3 = new QPushButton(options);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setGeometry(32, 24, 75, 25);
    bindButton(Button3, Action_Print_RTF);
    Button4 = new QPushButton(options);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setGeometry(32, 64, 75, 25);
    bindButton(Button4, Action_Save_RTF);
    Panel_Export_Options->body()->addWidget(options);
    Panel_Export_Options->hide();
    Panel_Export_Options->raise();
    connect(Panel_Export_Options, &CaptionPanel::buttonClicked, Panel_Export_Options, &QWidget::hide);
    body->addWidget(Panel6);

    EdgeBrowser3 = new BrowserView(m_profiles.results(), TabSheet3_Results);
    EdgeBrowser3->setObjectName(QStringLiteral("EdgeBrowser3"));
    EdgeBrowser3->setAccessibleName(tr("Results view"));
    body->addWidget(EdgeBrowser3, 1);
    JvCaptionPanel3 =
        new CaptionPanel(tr("Spreadsheet Help"), CaptionPanel::MinimiseRestore, 20, TabSheet3_Results);
    JvCaptionPanel3->setObjectName(QStringLiteral("JvCaptionPanel3"));
    JvCaptionPanel3->setFixedWidth(300);
    RichEdit3 = helpBox(JvCaptionPanel3, QStringLiteral("RichEdit3"), uiFont(QStringLiteral("Calibri"), 12));
    JvCaptionPanel3->body()->addWidget(RichEdit3);
    body->addWidget(JvCaptionPanel3);
    page->addLayout(body, 1);
}

void TForm1::buildHiddenPages()
{
    // Never shown: the page buffer lives here, so a captured page can be held and searched as text.
    JvPageControl_Hidden = new QTabWidget(centralWidget());
    JvPageControl_Hidden->setObjectName(QStringLiteral("JvPageControl_Hidden"));
    JvPageControl_Hidden->hide();
    TabSheet5_System = new QWidget(JvPageControl_Hidden);
    TabSheet5_System->setObjectName(QStringLiteral("TabSheet5_System"));
    JvPageControl_Hidden->addTab(TabSheet5_System, QStringLiteral("System"));
    auto *system = column(TabSheet5_System);
    Panel2 = panel(TabSheet5_System, QStringLiteral("Panel2"));
    Panel2->setFixedHeight(65);
    Label1 = new QLabel(QStringLiteral("Found: "), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 8);
    system->addWidget(Panel2);
    SynEdit1 = new QPlainTextEdit(TabSheet5_System);
    SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
    QFont mono(QStringLiteral("Consolas"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    SynEdit1->setFont(mono);
    system->addWidget(SynEdit1, 1);
    auto *notes = new QPlainTextEdit(JvPageControl_Hidden);
    notes->setObjectName(QStringLiteral("Memo_Notes"));
    notes->setPlainText(QStringLiteral("Developer notes. Nothing reads this page."));
    JvPageControl_Hidden->addTab(notes, QStringLiteral("Notes"));

    JvPageControl2 = new QTabWidget(centralWidget());
    JvPageControl2->setObjectName(QStringLiteral("JvPageControl2"));
    JvPageControl2->hide();
}

void TForm1::buildScanControls(QHBoxLayout *panel1)
{
    auto *controls = new QWidget(Panel1);
    controls->setFixedWidth(330);
    auto *layout = column(controls);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    Label_Scan_Status = new QLabel(tr("Load a report to start."), controls);
    Label_Scan_Status->setObjectName(QStringLiteral("Label_Scan_Status"));
    Label_Scan_Status->setWordWrap(true);
    Label_Scan_Status->setAccessibleName(tr("Scan status"));
    layout->addWidget(Label_Scan_Status, 1);
    auto *buttons = row();
    buttons->setSpacing(6);
    const auto button = [&](QPushButton *&member, const QString &name, const QString &caption, const QString &hint,
                            void (TForm1::*handler)()) {
        member = new QPushButton(caption, controls);
        member->setObjectName(name);
        member->setToolTip(hint);
        member->setAccessibleName(caption);
        member->setEnabled(false);
        connect(member, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        buttons->addWidget(member);
    };
    button(Button_Stop, QStringLiteral("Button_Stop"), tr("Stop"),
           tr("End the scan now and keep the results found"), &TForm1::Button_StopClick);
    button(Button_Resume, QStringLiteral("Button_Resume"), tr("Resume"),
           tr("Continue the scan with the same row after signing in again"), &TForm1::Button_ResumeClick);
    button(Button_Retry, QStringLiteral("Button_Retry"), tr("Retry failed rows"),
           tr("Visit only the rows that failed in the last scan"), &TForm1::Button_RetryClick);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    panel1->addWidget(controls);

    List_Failed_Rows = new QListWidget(Panel1);
    List_Failed_Rows->setObjectName(QStringLiteral("List_Failed_Rows"));
    List_Failed_Rows->setAccessibleName(tr("Failed rows"));
    List_Failed_Rows->setToolTip(tr("Rows whose patient page could not be captured"));
    panel1->addWidget(List_Failed_Rows, 1);
}

void TForm1::connectScan()
{
    connect(m_scan, &ScanDriver::navigate, EdgeBrowser2, &BrowserView::Navigate);
    connect(m_scan, &ScanDriver::runCapture, this,
            [this] { EdgeBrowser2->ExecuteScript(PageCapture::captureScript()); });
    connect(m_scan, &ScanDriver::rowStarted, this, [this](int row) { Current_Record = row; });
    connect(m_scan, &ScanDriver::progressChanged, this, &TForm1::showScanProgress);
    connect(m_scan, &ScanDriver::rowFailed, this, &TForm1::showFailedRow);
    connect(m_scan, &ScanDriver::signInNeeded, this, &TForm1::showSignInNeeded);
    connect(m_scan, &ScanDriver::finished, this, &TForm1::showScanFinished);
    connect(EdgeBrowser2, &BrowserView::loadEnded, m_scan, &ScanDriver::pageLoadEnded);
}

void TForm1::showScanProgress(const ScanProgress &progress)
{
    JvGradientProgressBar1->setMaximum(progress.maximum);
    JvGradientProgressBar1->setValue(progress.position);
    if (!m_scan->isRunning())
        return;
    QString text = tr("Row %1 of %2").arg(progress.rowsDone).arg(progress.rowsTotal);
    text += progress.matches == 1 ? tr(" \u00b7 1 match") : tr(" \u00b7 %1 matches").arg(progress.matches);
    text += tr(" \u00b7 %1 failed").arg(progress.failures);
    if (progress.msLeft >= 0) {
        const qint64 minutes = (progress.msLeft + 59999) / 60000;
        text += minutes > 1 ? tr(" · about %1 min left").arg(minutes) : tr(" · about a minute left");
    }
    Label_Scan_Status->setStyleSheet(QString());
    Label_Scan_Status->setText(text);
}

void TForm1::showFailedRow(const FailedRow &failure)
{
    List_Failed_Rows->addItem(
        tr("Row %1, patient %2: %3").arg(failure.row).arg(failure.patientId, failure.message));
    List_Failed_Rows->scrollToBottom();
}

void TForm1::showSignInNeeded(int row)
{
    Label_Scan_Status->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold;"));
    Label_Scan_Status->setText(tr("Paused at row %1: Tarvel asked for a sign-in. Sign in again on the \"Tarvel\" "
                                  "page, then press Resume.")
                                   .arg(row));
    Button_Resume->setEnabled(true);
}

void TForm1::showScanFinished(bool completed, int failures)
{
    JvThreadTimer1->stop();
    Button_Stop->setEnabled(false);
    Button_Resume->setEnabled(false);
    Button_Retry->setEnabled(failures > 0);
    Label_Scan_Status->setStyleSheet(QString());
    if (completed) {
        Label_Complete->setText(failures > 0 ? tr("Complete, %1 failed").arg(failures) : tr("Complete"));
        Label_Complete->adjustSize();
        Label_Complete->show();
        Label_Scan_Status->setText(failures == 0 ? tr("Scan complete.")
                                   : failures == 1
                                       ? tr("Scan complete; 1 row failed, listed on the right.")
                                       : tr("Scan complete; %1 rows failed, listed on the right.").arg(failures));
    } else {
        Label_Scan_Status->setText(
            tr("Scan stopped at row %1; the results found so far are kept.").arg(Current_Record));
    }
}

void TForm1::wireEvents()
{
    connect(JvThreadTimer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
    for (BrowserView *view : {EdgeBrowser2, EdgeBrowser3}) {
        connect(view, &BrowserView::ScriptCompleted, this,
                [this](BrowserView *sender, long status, const QString &json) {
                    guarded([&] { EdgeBrowser2ExecuteScript(sender, status, json); });
                });
    }
    connect(JvCheckTreeView1, &QTreeWidget::clicked, this,
            [this] { guarded([this] { JvCheckTreeView1Click(); }); });
    connect(JvCheckTreeView1, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item) { passCheckDown(item); });
    JvCheckTreeView1->installEventFilter(this);
    for (CaptionPanel *help : {JvCaptionPanel1, JvCaptionPanel2, JvCaptionPanel3}) {
        connect(help, &CaptionPanel::buttonClicked, this, [this, help](CaptionPanel::Button button) {
            guarded([&] { JvCaptionPanel_Help_ButtonClick(help, button); });
        });
    }
    Panel1->installEventFilter(this);
    RichEdit3->viewport()->installEventFilter(this);
    connect(&m_profiles, &BrowserProfiles::downloadStarted, this, &TForm1::showDownloadStarted);
    connect(&m_profiles, &BrowserProfiles::downloadFinished, this, &TForm1::showDownloadFinished);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel1 && event->type() == QEvent::MouseButtonRelease)
        guarded([this] { Panel1Click(); });
    else if (watched == RichEdit3->viewport() && event->type() == QEvent::MouseButtonDblClick)
        guarded([this] { RichEdit3DblClick(); });
    else if (watched == JvCheckTreeView1 && event->type() == QEvent::KeyRelease) {
        // Moving through the list with the keyboard shows each patient's page, as a click does.
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: guarded([this] { JvCheckTreeView1Click(); }); break;
        default: break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TForm1::chooseFileToOpen(const FileDialogSettings &settings)
{
    const QString path = m_dialogs->openFile(this, settings);
    if (!path.isEmpty())
        QDir::setCurrent(QFileInfo(path).absolutePath());
    return path;
}

QString TForm1::chooseFileToSave(const FileDialogSettings &settings)
{
    const QString path = m_dialogs->saveFile(this, settings);
    if (!path.isEmpty())
        QDir::setCurrent(QFileInfo(path).absolutePath());
    return path;
}

void TForm1::reportError(const QString &message) noexcept
{
    try {
        m_dialogs->showError(this, message);
    } catch (...) {
        // Nothing sensible is left to do when even the error report fails; keep the window alive.
    }
}

void TForm1::showDownloadStarted(const QString &path)
{
    Label_Download->setText(tr("Downloading %1 to %2 ...")
                                .arg(QFileInfo(path).fileName().toHtmlEscaped(),
                                     QDir::toNativeSeparators(QFileInfo(path).absolutePath()).toHtmlEscaped()));
}

void TForm1::showDownloadFinished(const QString &path, bool ok, const QString &reason)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"));
    if (!ok) {
        Label_Download->setText(
            tr("Download of %1 failed at %2: %3")
                .arg(QFileInfo(path).fileName().toHtmlEscaped(), time, reason.toHtmlEscaped()));
        return;
    }
    const QString folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString();
    Label_Download->setText(
        tr("Report downloaded at %1: <a href=\"%2\">%3</a>")
            .arg(time, folder.toHtmlEscaped(), QDir::toNativeSeparators(path).toHtmlEscaped()));
}

// ---- Handlers ---------------------------------------------------------------------------------------------

void TForm1::FormCreate()
{
    Action_HomeExecute();
    loadHelpTexts();
    QFile exportTemplate(QStringLiteral(":/Document"));
    if (!exportTemplate.open(QIODevice::ReadOnly))
        throw TarvelError(QStringLiteral("Resource Document not found"));
    ExportDocument::loadTemplate(*RichEdit_Export->document(), QString::fromUtf8(exportTemplate.readAll()));
}

void TForm1::loadHelpTexts()
{
    const std::pair<QTextEdit *, const char *> helps[] = {
        {RichEdit1, "Page_1_Help"}, {RichEdit2, "Page_2_Help"}, {RichEdit3, "Page_3_Help"}};
    for (const auto &[box, name] : helps) {
        QFile resource(QStringLiteral(":/") + QLatin1String(name));
        if (!resource.open(QIODevice::ReadOnly))
            throw TarvelError(QStringLiteral("Resource %1 not found").arg(QLatin1String(name)));
        box->setHtml(QString::fromUtf8(resource.readAll()));
    }
}

void TForm1::Action_HomeExecute()
{
    JvPageControl1->setCurrentIndex(0);
    EdgeBrowser1->Navigate(m_options.baseAddress + QLatin1String(kReportPagePath));
    // A running scan keeps its view: another page must never be captured as a patient's.
    if (!m_scan->isRunning())
        EdgeBrowser2->Navigate(m_options.baseAddress);
    EdgeBrowser3->Navigate(m_options.baseAddress);
    JvOpenDialog1.initialFolder = downloadsFolder();
}

void TForm1::ActionLoadReportExecute()
{
    const QString path = chooseFileToOpen(JvOpenDialog1);
    if (path.isEmpty())
        return;
    auto table = std::make_shared<const ReportTable>(ReportTable::load(path));
    m_report->setTable(table);
    if (table->rowCount() <= 1)
        return;
    Label_Complete->hide();
    JvGradientProgressBar1->setValue(0);
    JvGradientProgressBar1->setMaximum(table->rowCount());
    Current_Record = 1;
    JvCheckTreeView1->clear();
    List_Failed_Rows->clear();
    Button_Stop->setEnabled(true);
    Button_Retry->setEnabled(false);
    m_scan->start(std::move(table));
}

void TForm1::Action_Open_ListExecute()
{
    const QString path = chooseFileToOpen(JvOpenDialog2);
    if (path.isEmpty())
        return;
    const QByteArray bytes = ListFile::readFile(path);
    JvCheckTreeView1->clear();
    const ListFile::Reading reading = ListFile::parse(bytes);
    m_listFormat = reading.format;
    if (!reading.error.isEmpty()) {
        setResultNodes(reading.nodes); // what was read stays, name nodes with their boxes
        throw TarvelError(reading.error);
    }
    ListNodes nodes = reading.nodes;
    for (ListNode &node : nodes)
        node.checkable = node.level != 1; // names have no tick of their own
    setResultNodes(nodes);

    Memo_Checkboxes->clear();
    const QString checks = TextCodec::decodeByBom(ListFile::readFile(path + QStringLiteral(".check"))).text;
    if (checks.isEmpty())
        return;
    const QStringList lines = TextCodec::splitLines(checks);
    Memo_Checkboxes->setPlainText(lines.join(u'\n'));
    QList<QTreeWidgetItem *> byIndex;
    for (QTreeWidgetItemIterator it(JvCheckTreeView1); *it; ++it)
        byIndex << *it;
    for (const QString &line : lines) {
        const std::optional<qint32> index = ListFile::parseInteger(line);
        if (!index)
            throw TarvelError(ListFile::notAnIntegerMessage(line));
        if (*index < 0 || *index >= byIndex.size())
            throw TarvelError(QStringLiteral("Invalid index"));
        byIndex[*index]->setCheckState(0, Qt::Checked);
    }
}

void TForm1::Action_Save_ListExecute()
{
    const QString path = chooseFileToSave(JvOpenDialog2);
    if (path.isEmpty())
        return;
    const ListNodes nodes = resultNodes();
    ListFile::writeFile(path, ListFile::serialize(nodes, m_listFormat));
    const QByteArray checks = ListFile::serializeChecks(nodes);
    Memo_Checkboxes->setPlainText(QString::fromLatin1(checks).trimmed());
    ListFile::writeFile(path + QStringLiteral(".check"), checks);
}

ListNodes TForm1::resultNodes() const
{
    ListNodes nodes;
    for (QTreeWidgetItemIterator it(JvCheckTreeView1); *it; ++it) {
        const QTreeWidgetItem *item = *it;
        int level = 0;
        for (const QTreeWidgetItem *up = item->parent(); up; up = up->parent())
            ++level;
        const bool checkable = !item->data(0, Qt::CheckStateRole).isNull();
        nodes.push_back({item->text(0), level, checkable, checkable && item->checkState(0) == Qt::Checked});
    }
    return nodes;
}

void TForm1::setResultNodes(const ListNodes &nodes)
{
    JvCheckTreeView1->clear();
    std::vector<QTreeWidgetItem *> path; // the last item added at each level
    for (const ListNode &node : nodes) {
        path.resize(static_cast<std::size_t>(node.level));
        auto *item = path.empty() ? new QTreeWidgetItem(JvCheckTreeView1) : new QTreeWidgetItem(path.back());
        item->setText(0, node.text);
        if (node.checkable) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, node.checked ? Qt::Checked : Qt::Unchecked);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        }
        path.push_back(item);
    }
    JvCheckTreeView1->expandAll();
}

void TForm1::passCheckDown(QTreeWidgetItem *item)
{
    // A tick goes down one level, to the children that have a check box of their own.
    if (m_passingCheckDown || item->data(0, Qt::CheckStateRole).isNull())
        return;
    m_passingCheckDown = true;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        if (!child->data(0, Qt::CheckStateRole).isNull())
            child->setCheckState(0, item->checkState(0));
    }
    m_passingCheckDown = false;
}

void TForm1::Action_ExportExecute()
{
    // Each ticked patient with its own children: the last is the patient's name, the first the client's.
    std::vector<ExportRow> rows;
    for (int i = 0; i < JvCheckTreeView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *patient = JvCheckTreeView1->topLevelItem(i);
        if (patient->data(0, Qt::CheckStateRole).isNull() || patient->checkState(0) != Qt::Checked)
            continue;
        const int children = patient->childCount();
        rows.push_back({patient->text(0), children > 0 ? patient->child(children - 1)->text(0) : QString(),
                        children > 0 ? patient->child(0)->text(0) : QString()});
    }
    ExportDocument::build(*RichEdit_Export->document(), Edit_Search_Term->text(), rows);
    if (m_dialogs->print(this, m_printer.get())) {
        Panel_Export_Options->show();
        Panel_Export_Options->raise();
    }
}

void TForm1::Action_Print_RTFExecute()
{
    PrintWithMargins(1, 1, 1, 1, PrintLayout::Inches, 1);
    Panel_Export_Options->hide();
}

bool TForm1::PrintWithMargins(double left, double right, double top, double bottom, int MarginUnits,
                              std::int32_t copies)
{
    QPrinter &printer = *m_printer;
    const int dpi = printer.resolution();
    const QRect paper = printer.pageLayout().fullRectPixels(dpi);
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Point);
    const QMarginsF minimumPt = layout.minimumMargins(); // the printer's unprintable edges
    const auto dots = [&](qreal points) { return static_cast<int>(std::lround(points * dpi / 72.0)); };
    PrintLayout::PrinterMetrics metrics;
    metrics.dpiX = metrics.dpiY = dpi;
    metrics.offsetX = dots(minimumPt.left());
    metrics.offsetY = dots(minimumPt.top());
    metrics.printableWidth = paper.width() - metrics.offsetX - dots(minimumPt.right());
    metrics.printableHeight = paper.height() - metrics.offsetY - dots(minimumPt.bottom());
    if (MarginUnits != PrintLayout::Unchanged) {
        m_pageRect = PrintLayout::pageRect(metrics, left, right, top, bottom, MarginUnits, m_pageRect);
        QCoreApplication::processEvents();
    }
    // Lay the document out in the page rectangle (the whole printable area while none is set).
    const QRect area =
        m_pageRect.isEmpty() ? QRect(0, 0, metrics.printableWidth, metrics.printableHeight) : m_pageRect;
    const QMarginsF margins(metrics.offsetX + area.left(), metrics.offsetY + area.top(),
                            paper.width() - metrics.offsetX - area.right(),
                            paper.height() - metrics.offsetY - area.bottom());
    printer.setFullPage(false);
    printer.setPageMargins(margins * 72.0 / dpi, QPageLayout::Point);
    std::unique_ptr<QTextDocument> document(RichEdit_Export->document()->clone());
    document->setDocumentMargin(0);
    document->setPageSize(QSizeF(area.width(), area.height()) * 96.0 / dpi);
    while (copies > 0) {
        printer.setDocName(QStringLiteral("MyApp: Copy %1").arg(copies));
        document->print(&printer);
        if (printer.printerState() == QPrinter::Error)
            throw TarvelError(tr("The printer reported an error while printing."));
        --copies;
        QCoreApplication::processEvents();
    }
    return true;
}

void TForm1::Action_Save_RTFExecute()
{
    const QString path = chooseFileToSave(Save_RTF_Dialog);
    if (!path.isEmpty()) {
        const QTextDocument &document = *RichEdit_Export->document();
        const bool plain = path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
        ListFile::writeFile(path, plain ? TextCodec::encode(ExportDocument::plainText(document), {})
                                        : Rtf::write(document));
    }
    Panel_Export_Options->hide();
}

void TForm1::Timer1Timer()
{
    m_scan->settleDelayElapsed();
}

void TForm1::EdgeBrowser2ExecuteScript(BrowserView *Sender, long AResult, const QString &AResultObjectAsJson)
{
    Q_UNUSED(AResult);
    if (Sender != EdgeBrowser2 || !m_scan->takeAnswer(AResultObjectAsJson))
        return;
    // An error here fails this row only; the scan goes on with the next one.
    try {
        m_pageBuffer.setCapturedPage(PageCapture::decodeAnswer(AResultObjectAsJson));
        const int found = m_pageBuffer.search(Edit_Search_Term->text());
        Label1->setText(QStringLiteral("Found: %1").arg(found));
        if (found > 0)
            addMatch(Current_Record);
        m_scan->captureProcessed(found > 0);
    } catch (const TarvelError &error) {
        m_scan->captureFailed(error.message());
    }
}

void TForm1::addMatch(int row)
{
    const ReportTable &table = *m_scan->table();
    const QString id = table.cell(ReportTable::kPatientId, row);
    // The page file first: a match is listed only once its page is stored beside the list.
    m_pageBuffer.save(id + QStringLiteral(".html"));
    for (int i = 0; i < JvCheckTreeView1->topLevelItemCount(); ++i) {
        if (JvCheckTreeView1->topLevelItem(i)->text(0) == id)
            return;
    }
    auto *patient = new QTreeWidgetItem(JvCheckTreeView1, {id});
    patient->setFlags(patient->flags() | Qt::ItemIsUserCheckable);
    patient->setCheckState(0, Qt::Unchecked);
    new QTreeWidgetItem(
        patient, {table.cell(ReportTable::kFirstName, row) + u' ' + table.cell(ReportTable::kLastName, row)});
    new QTreeWidgetItem(patient, {table.cell(ReportTable::kPatientName, row)});
    patient->setExpanded(true);
}

void TForm1::Button_StopClick()
{
    m_scan->stop();
}

void TForm1::Button_ResumeClick()
{
    Button_Resume->setEnabled(false);
    m_scan->resume();
}

void TForm1::Button_RetryClick()
{
    if (m_scan->isRunning() || m_scan->failures().empty())
        return;
    Label_Complete->hide();
    List_Failed_Rows->clear();
    Button_Stop->setEnabled(true);
    Button_Retry->setEnabled(false);
    m_scan->retryFailed();
}

void TForm1::JvCheckTreeView1Click()
{
    QTreeWidgetItem *item = JvCheckTreeView1->currentItem();
    if (!item || !item->isSelected())
        return; // nothing selected: nothing to show
    while (item->parent())
        item = item->parent();
    showStoredPage(item->text(0) + QStringLiteral(".html"), false);
}

void TForm1::RichEdit3DblClick()
{
    showStoredPage(QStringLiteral("6515.html"), true);
}

void TForm1::showStoredPage(const QString &fileName, bool alsoInScanView)
{
    m_pageBuffer.loadFile(fileName); // relative: the folder of the file chosen last
    const QString html = m_pageBuffer.lines().join(QStringLiteral("\r\n"));
    EdgeBrowser3->setHighlight(Edit_Search_Term->text());
    EdgeBrowser3->NavigateToString(html);
    // A running scan keeps its view to itself.
    if (alsoInScanView && !m_scan->isRunning())
        EdgeBrowser2->NavigateToString(html);
}

void TForm1::JvCaptionPanel_Help_ButtonClick(CaptionPanel *Sender, CaptionPanel::Button Button)
{
    if (Button == CaptionPanel::Button::Minimise)
        Sender->setFixedWidth(40);
    else if (Button == CaptionPanel::Button::Restore)
        Sender->setFixedWidth(300);
}

void TForm1::Panel1Click()
{
    // The panel click has no effect: there is no editor-options dialog worth offering to the user.
}
