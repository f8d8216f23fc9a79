// The window's construction: its pages, panels and controls as the help texts and the code know them,
// the actions, and the wiring of every event to its handler. The handlers live in Tarvel_Doveruve_Main.cpp.
#include "BrowserProfiles.h"
#include "BrowserScanPage.h"
#include "BrowserView.h"
#include "FilePaceRecord.h"
#include "HelpSplitter.h"
#include "KnownFolders.h"
#include "ReportTable.h"
#include "ScanPass.h"
#include "ScanSession.h"
#include "ScanSettings.h"
#include "ShownPlace.h"
#include "Tarvel_Doveruve_Main.h"

#include "ReportGrid.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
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
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <tuple>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is called from a function at global
// scope, ahead of the anonymous namespace below.
static void initResources()
{
    Q_INIT_RESOURCE(resources); // the library's resources, which the linker would otherwise leave out
}

namespace {

// The scan's questions, asked in the window's boxes.
class WindowQuestions final : public ScanQuestions {
public:
    // Adapts the dialog interface to the scan's question interface, always parenting the box to
    // the window. The provider is held by reference and must outlive this object.
    WindowQuestions(DialogProvider &dialogs, QWidget *window) : m_dialogs(dialogs), m_window(window) {}
    int ask(const QString &question, const QStringList &answers) override
    {
        return m_dialogs.ask(m_window, question, answers);
    }

private:
    DialogProvider &m_dialogs;
    QWidget *m_window;
};

// Sizes are set in pixels, which callers get from px(), so fonts scale with the same factor as the
// rest of the layout.
QFont uiFont(const QString &family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// The object name is set here so that help texts and outside programs can find each panel by name.
QFrame *panel(QWidget *parent, const QString &name, QFrame::Shape shape = QFrame::StyledPanel)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

// Zero margins and spacing, so nested pages and panels sit flush against each other.
QVBoxLayout *column(QWidget *parent)
{
    auto *layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Created without a parent; the caller either sets it on a widget or adds it to another layout.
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
    // The text is replaced only when a help text is loaded; a missing text therefore shows the
    // box's own name.
    box->setPlainText(name); // the box's own name until its help text is loaded
    // Read, never edited: the keys select and scroll, and Tab goes on to the next control.
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    box->setTabChangesFocus(true);
    // Scroll bars only where the text needs them: a help panel is narrow enough as it is.
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setAccessibleName(name);
    return box;
}

// A help panel for the right edge of a page: caption bar with minimise and restore, a rich-text box filling it.
std::pair<CaptionPanel *, QTextEdit *> helpPanel(QWidget *page, const QString &caption, const UiScale &ui,
                                                 int captionHeight, int width, int number, const QFont &font)
{
    // captionHeight and width are given in unscaled pixels; ui.px converts them for the desktop's
    // font size.
    auto *panel = new CaptionPanel(caption, CaptionPanel::MinimiseRestore, ui.px(captionHeight), page, ui.px(13));
    panel->setObjectName(QStringLiteral("JvCaptionPanel%1").arg(number));
    // As narrow as minimising makes it; the splitter beside it gives its width.
    panel->setMinimumWidth(ui.px(40));
    // besideHelp reads this width as the help's starting width, so it must be set before the panel
    // is put into a splitter.
    panel->resize(ui.px(width), panel->height());
    QTextEdit *box = helpBox(panel, QStringLiteral("RichEdit%1").arg(number), font);
    box->setAccessibleName(caption); // screen readers announce the help by its panel's caption
    panel->body()->addWidget(box);
    return {panel, box};
}

} // namespace

// Member initialisers pick the placement folders: an empty placementFolder means the program's own
// folder, and an empty fallback means the per-user configuration folder.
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
    // A wakefulness object supplied in the options takes precedence; otherwise the system's is
    // used.
    m_wakefulness = options.wakefulness ? options.wakefulness : systemWakefulness();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tarvel Doveruve"));
    setWindowIcon(applicationIcon());
    // The desktop's font is the base: a user who reads in a larger font gets the whole layout in proportion.
    const QFont desktop = QApplication::font();
    // With no primary screen, 96 dots per inch is assumed.
    m_ui = UiScale::fromDesktopFont(
        desktop.pointSizeF(), desktop.pixelSize(),
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0);
    // px() depends on m_ui, so every size in the window is computed only after the scale has been
    // set above.
    setFont(uiFont(QStringLiteral("Segoe UI"), px(12)));
    resize(px(916), px(441));

    // Fields in order: title, filter, suffix without its dot, start folder, offered file name. The
    // last two start empty.
    JvOpenDialog1 = {tr("Open"), tr("Comma-separated reports (*.csv)"), QStringLiteral("csv"), {}, {}};
    JvOpenDialog2 = {tr("Open"), tr("Result lists (*.dat)"), QStringLiteral("dat"), {}, {}};
    Save_RTF_Dialog = {tr("Save"),
                       tr("Rich Text File (*.rtf);;CSV (*.csv);;Text (*.txt);;All files (*)"),
                       QStringLiteral("rtf"),
                       {},
                       {}};

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    // Set before the pages are built, because the scan views and hidden pages are parented to
    // centralWidget().
    setCentralWidget(central);
    JvPageControl1 = new QTabWidget(central);
    JvPageControl1->setObjectName(QStringLiteral("JvPageControl1"));
    JvPageControl1->setDocumentMode(false);
    // Active tab in the highlight colour, tabs light up under the mouse, lines between tabs.
    JvPageControl1->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: %1px %2px; border-right: 1px solid palette(mid); }"
                       "QTabBar::tab:selected { color: palette(highlight); font-weight: bold; }"
                       "QTabBar::tab:hover { background: palette(light); }"
                       "QTabBar::tab:disabled { color: palette(mid); }")
            .arg(px(4))
            .arg(px(12)));
    column(central)->addWidget(JvPageControl1);

    // The results model has to exist before buildResultsPage gives it to the tree and before
    // wireEvents connects to it.
    m_results = new ResultModel(this);
    // Actions come before the pages, because the pages bind their buttons to them.
    buildActions();
    buildTarvelPage();
    buildSpreadsheetPage();
    buildResultsPage();
    buildHiddenPages();

    // The scan reads each scan view through a page of its own, with its own timers: nothing of its loop goes
    // through the window.
    std::vector<ScanPage *> scanPages;
    // One scan page for each scan view built in buildSpreadsheetPage, so the session can load at
    // most that many pages at once.
    for (BrowserView *view : m_scanViews)
        scanPages.push_back(new BrowserScanPage(*view, this));
    m_session = new ScanSession(scanPages, m_options.baseAddress, *m_results, this, m_options.scanClock);
    m_session->pass().setSettleMs(m_options.settleDelayMs);
    // Copies of the program signed in through the same profile share one pace towards Tarvel (a test's own
    // clock keeps its scans to itself).
    if (!m_options.scanClock)
        m_session->pass().setPaceRecord(std::make_unique<FilePaceRecord>(
            QDir(BrowserProfiles::sharedFolder()).filePath(QStringLiteral("tarvel-pace"))));
    m_scanQuestions = std::make_unique<WindowQuestions>(*m_dialogs, this);
    // Needs m_report, which buildSpreadsheetPage creates, and the question adapter created just
    // above.
    m_scan = new ScanController(*m_session, *m_report, *m_scanQuestions, this);
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Wiring runs after every widget and the scan objects exist, because it connects to them
    // directly.
    wireEvents();
    connectScan();
    // The first tab, the web application's home page, is shown first.
    JvPageControl1->setCurrentIndex(0);
    // FormCreate runs through guarded, like every handler connected in this file.
    guarded([this] { FormCreate(); });
}

QAction *TForm1::makeAction(const QString &caption, const QString &hint, int icon, void (TForm1::*handler)())
{
    // Passing -1 gives an action without an icon; any other value indexes ImageList_Small.
    auto *action = icon < 0 ? new QAction(caption, this) : new QAction(ImageList_Small[icon], caption, this);
    // The tooltip falls back to the caption, while the status tip stays empty when there is no
    // hint; bindButton copies the status tip onto its button.
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setStatusTip(hint);
    connect(action, &QAction::triggered, this,
            [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    return action;
}

void TForm1::buildActions()
{
    Action_Next_Mention = makeAction(tr("Next mention"), {}, -1, &TForm1::Action_Next_MentionExecute);
    Action_Next_Mention->setObjectName(QStringLiteral("Action_Next_Mention"));
    Action_Next_Mention->setShortcut(QKeySequence(Qt::Key_F3));
    // With this context, F3 works only while focus is inside a widget that holds the action;
    // wireEvents adds it to the Results page.
    Action_Next_Mention->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Action_Previous_Mention = makeAction(tr("Previous mention"), {}, -1, &TForm1::Action_Previous_MentionExecute);
    Action_Previous_Mention->setObjectName(QStringLiteral("Action_Previous_Mention"));
    Action_Previous_Mention->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    Action_Previous_Mention->setShortcutContext(Qt::WidgetWithChildrenShortcut);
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
    // The keys a practice's staff expect of any program, anywhere in the window.
    const auto key = [this](const QString &name, const QKeySequence &sequence, void (TForm1::*handler)()) {
        QAction *action = makeAction(name, {}, -1, handler);
        action->setObjectName(name);
        action->setShortcut(sequence);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    };
    key(QStringLiteral("Action_Open_Key"), QKeySequence::Open, &TForm1::Action_Open_KeyExecute);
    // Ctrl+S saves the results list, and Ctrl+P runs the Export handler rather than Print.
    key(QStringLiteral("Action_Save_Key"), QKeySequence::Save, &TForm1::Action_Save_ListExecute);
    key(QStringLiteral("Action_Print_Key"), QKeySequence::Print, &TForm1::Action_ExportExecute);
    key(QStringLiteral("Action_Help_Key"), QKeySequence::HelpContents, &TForm1::Action_Help_KeyExecute);
}

void TForm1::bindButton(QAbstractButton *button, QAction *action, const QString &caption)
{
    // An empty caption takes the action's text, so a button and its action read the same unless a
    // caption is given.
    button->setText(caption.isEmpty() ? action->text() : caption);
    button->setToolTip(action->statusTip());
    button->setAccessibleName(button->text());
    button->setEnabled(action->isEnabled());
    // The button triggers the action instead of calling the handler, so the handler runs only
    // through the action's guarded path.
    connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
    // Keeps the button's enabled state in step with the action whenever the action changes.
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
}

QSplitter *TForm1::besideHelp(QWidget *content, CaptionPanel *help, int number)
{
    // The user may drag the border to read the help wider, or to give the page more room.
    auto *splitter = new HelpSplitter(content, help, help->width(), content->parentWidget());
    splitter->setObjectName(QStringLiteral("Splitter_Help%1").arg(number));
    keepDragged(splitter, QStringLiteral("Help%1").arg(number));
    return splitter;
}

void TForm1::keepDragged(QSplitter *splitter, const QString &name)
{
    // The starting dragged flag is false; it turns true on the first drag of the handle.
    m_splitters.push_back({splitter, name, false});
    const std::size_t at = m_splitters.size() - 1;
    // The lambda captures an index rather than a pointer into the vector, because appending may
    // reallocate the vector; the index stays valid as entries are added.
    connect(splitter, &QSplitter::splitterMoved, this, [this, at] { m_splitters[at].dragged = true; });
}

void TForm1::buildTarvelPage()
{
    TabSheet1_Tarvel = new QWidget(JvPageControl1);
    TabSheet1_Tarvel->setObjectName(QStringLiteral("TabSheet1_Tarvel"));
    TabSheet1_Tarvel->setAutoFillBackground(true); // opaque over the scan view tucked under it
    JvPageControl1->addTab(TabSheet1_Tarvel, ImageList_Small[1], tr("Tarvel"));
    auto *page = column(TabSheet1_Tarvel);

    Panel3 = panel(TabSheet1_Tarvel, QStringLiteral("Panel3"));
    Panel3->setFixedHeight(px(41));
    auto *bar = new QHBoxLayout(Panel3);
    bar->setContentsMargins(px(16), px(8), px(8), px(8));
    bar->setSpacing(px(12));
    Button5 = new QToolButton(Panel3);
    Button5->setObjectName(QStringLiteral("Button5"));
    // The button takes its text, icon and tooltip from the action and triggers it when clicked.
    Button5->setDefaultAction(Action_Home);
    Button5->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Button5->setFixedSize(px(81), px(25));
    Button5->setAccessibleName(Action_Home->text());
    bar->addWidget(Button5);
    Button_Address = new QToolButton(Panel3);
    Button_Address->setObjectName(QStringLiteral("Button_Address"));
    Button_Address->setText(tr("Address\u2026"));
    Button_Address->setToolTip(tr("Your practice's Tarvel address"));
    Button_Address->setAccessibleName(tr("Tarvel address"));
    Button_Address->setFixedHeight(px(25));
    connect(Button_Address, &QToolButton::clicked, this, [this] { guarded([this] { Button_AddressClick(); }); });
    bar->addWidget(Button_Address);
    Label_Download = new QLabel(Panel3);
    Label_Download->setObjectName(QStringLiteral("Label_Download"));
    Label_Download->setTextFormat(Qt::RichText);
    // Links in the label open outside the program, in the desktop's default handler.
    Label_Download->setOpenExternalLinks(true);
    Label_Download->setTextInteractionFlags(Qt::TextBrowserInteraction);
    bar->addWidget(Label_Download, 1);
    page->addWidget(Panel3);

    auto *content = new QWidget(TabSheet1_Tarvel);
    auto *body = row();
    content->setLayout(body);
    // Uses the same shared profile as the scan views built in buildSpreadsheetPage, so a sign-in
    // on this page also applies to them.
    EdgeBrowser1 = new BrowserView(m_profiles.shared(), content);
    EdgeBrowser1->setObjectName(QStringLiteral("EdgeBrowser1"));
    EdgeBrowser1->setAccessibleName(tr("Tarvel"));
    body->addWidget(EdgeBrowser1, 1);
    std::tie(JvCaptionPanel1, RichEdit1) = helpPanel(TabSheet1_Tarvel, tr("Tarvel - Homepage Help"), m_ui, 24, 350,
                                                     1, uiFont(QStringLiteral("Segoe UI"), px(12)));
    // The splitter takes the page's remaining height below the fixed 41-pixel bar.
    page->addWidget(besideHelp(content, JvCaptionPanel1, 1), 1);
}

void TForm1::buildSpreadsheetPage()
{
    TabSheet2_Spreadsheet = new QWidget(JvPageControl1);
    TabSheet2_Spreadsheet->setObjectName(QStringLiteral("TabSheet2_Spreadsheet"));
    TabSheet2_Spreadsheet->setAutoFillBackground(true); // opaque over the scan view tucked under it
    JvPageControl1->addTab(TabSheet2_Spreadsheet, ImageList_Small[2], tr("Spreadsheet"));
    auto *page = column(TabSheet2_Spreadsheet);

    Panel1 = panel(TabSheet2_Spreadsheet, QStringLiteral("Panel1"));
    // Taller than it once was: the choice of pace has a line of its own under the scan's buttons.
    Panel1->setFixedHeight(px(96));
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(1, 1, 1, 1);
    Panel4 = panel(Panel1, QStringLiteral("Panel4"), QFrame::NoFrame);
    Panel4->setFixedWidth(px(225));
    top->addWidget(Panel4);
    // The scan controls go to the right of Panel4 in the same row.
    buildScanControls(top);

    // Starts filled with a default search term that the user can overwrite.
    Edit_Search_Term = new QLineEdit(QStringLiteral("COHAT"), Panel4);
    Edit_Search_Term->setObjectName(QStringLiteral("Edit_Search_Term"));
    // Placed by absolute geometry. The column layout set on Panel4 below manages only the widgets
    // added to it, so these keep their positions.
    Edit_Search_Term->setGeometry(m_ui.px(9, 12, 121, 23));
    Edit_Search_Term->setAccessibleName(tr("Search term"));
    Button1 = new QPushButton(Panel4);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(m_ui.px(152, 11, 65, 25));
    bindButton(Button1, ActionLoadReport);
    auto *panel4Layout = column(Panel4);
    // The stretch pushes the progress bar to the foot of Panel4.
    panel4Layout->addStretch(1);
    JvGradientProgressBar1 = new QProgressBar(Panel4);
    JvGradientProgressBar1->setObjectName(QStringLiteral("JvGradientProgressBar1"));
    JvGradientProgressBar1->setFixedHeight(px(21));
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
    // Laid over the progress bar at a fixed position, raised above it, and hidden until a handler
    // shows it.
    Label_Complete->move(px(24), px(56));
    Label_Complete->setAutoFillBackground(true);
    Label_Complete->adjustSize();
    Label_Complete->raise();
    Label_Complete->hide();
    page->addWidget(Panel1);

    auto *content = new QWidget(TabSheet2_Spreadsheet);
    auto *body = row();
    content->setLayout(body);
    JvxSplitter1 = new QSplitter(Qt::Horizontal, content);
    JvxSplitter1->setObjectName(QStringLiteral("JvxSplitter1"));
    JvxSplitter1->setHandleWidth(5);
    JvxSplitter1->setChildrenCollapsible(false);
    JvStringGrid1 = new QTableView(JvxSplitter1);
    JvStringGrid1->setObjectName(QStringLiteral("JvStringGrid1"));
    JvStringGrid1->setAccessibleName(tr("Report"));
    JvStringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    JvStringGrid1->setTabKeyNavigation(false); // one stop for Tab; the arrows move within the grid
    JvStringGrid1->setShowGrid(true);
    JvStringGrid1->verticalHeader()->hide();
    JvStringGrid1->horizontalHeader()->setFont(uiFont(QStringLiteral("Segoe UI"), px(12)));
    JvStringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    JvStringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Row and column sizes are scaled like the rest of the window: at a scale of 1, rows are 20
    // pixels high and columns 110 pixels wide.
    JvStringGrid1->verticalHeader()->setDefaultSectionSize(px(20));
    JvStringGrid1->horizontalHeader()->setDefaultSectionSize(px(110));
    JvStringGrid1->setWordWrap(false);
    m_report = new ReportTableModel(this);
    auto *grid = new ReportGridModel(this);
    grid->setSourceModel(m_report);
    // The view shows the proxy, which adds the marks and the row-in-hand colour; the scan writes
    // to m_report underneath.
    JvStringGrid1->setModel(grid);
    // The scan views are never hidden (a hidden page stops drawing, and the scan with it): they sit over their
    // place in the splitter, all shown, one over the other with the one of the row in hand on top, and under the
    // page control while another page is in front.
    auto *scanViews = new QWidget(centralWidget());
    scanViews->setObjectName(QStringLiteral("ScanViews"));
    m_scanViewStack = new QStackedLayout(scanViews);
    // StackAll keeps every view shown at once; setting the current widget only brings one to the
    // top.
    m_scanViewStack->setStackingMode(QStackedLayout::StackAll);
    for (int i = 0; i < ScanPass::kMostPagesAtOnce; ++i) {
        auto *view = new BrowserView(m_profiles.shared(), scanViews);
        // The first view is named EdgeBrowser2; later ones get their 1-based number, so i equal to
        // 1 gives EdgeBrowser2_2.
        view->setObjectName(i == 0 ? QStringLiteral("EdgeBrowser2")
                                   : QStringLiteral("EdgeBrowser2_%1").arg(i + 1));
        view->setAccessibleName(i == 0 ? tr("Scan view") : tr("Scan view %1").arg(i + 1));
        m_scanViewStack->addWidget(view);
        m_scanViews.push_back(view);
    }
    EdgeBrowser2 = m_scanViews.front();
    m_scanViewStack->setCurrentWidget(EdgeBrowser2);
    // The place is a child of the splitter, so ShownPlace watches the splitter and its ancestors
    // up to the central widget and follows their moves and resizes.
    auto *scanViewPlace = new ShownPlace(scanViews, JvPageControl1, JvxSplitter1);
    scanViewPlace->setObjectName(QStringLiteral("ScanViewPlace"));
    JvxSplitter1->addWidget(JvStringGrid1);
    JvxSplitter1->addWidget(scanViewPlace);
    JvxSplitter1->setStretchFactor(0, 1);
    JvxSplitter1->setStretchFactor(1, 0);
    // Sized to the design width: 916 minus the 300-pixel help, the 192-pixel scan view and the
    // 5-pixel handle leaves 419 for the grid, each value then scaled.
    JvxSplitter1->setSizes({px(916 - 300 - 192 - 5), px(192)});
    // Registered under the name "Spreadsheet", separate from the help splitters named Help1 to
    // Help3.
    keepDragged(JvxSplitter1, QStringLiteral("Spreadsheet"));
    body->addWidget(JvxSplitter1, 1);
    std::tie(JvCaptionPanel2, RichEdit2) = helpPanel(TabSheet2_Spreadsheet, tr("Spreadsheet Help"), m_ui, 20, 300,
                                                     2, uiFont(QStringLiteral("Segoe UI"), px(12)));
    page->addWidget(besideHelp(content, JvCaptionPanel2, 2), 1);
}

void TForm1::buildResultsPage()
{
    TabSheet3_Results = new QWidget(JvPageControl1);
    TabSheet3_Results->setObjectName(QStringLiteral("TabSheet3_Results"));
    TabSheet3_Results->setAutoFillBackground(true); // opaque over the scan view tucked under it
    JvPageControl1->addTab(TabSheet3_Results, ImageList_Small[9], tr("Results"));
    auto *page = column(TabSheet3_Results);

    Panel8 = panel(TabSheet3_Results, QStringLiteral("Panel8"));
    Panel8->setFixedHeight(px(41));
    BitBtn1 = new QPushButton(Panel8);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Panel8 has no layout, so these buttons and the label keep their scaled absolute positions.
    BitBtn1->setGeometry(m_ui.px(8, 0, 75, 25));
    bindButton(BitBtn1, Action_Open_List, tr("Open"));
    BitBtn2 = new QPushButton(Panel8);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(m_ui.px(96, 0, 75, 25));
    bindButton(BitBtn2, Action_Save_List, tr("Save"));
    Button2 = new QPushButton(Panel8);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(m_ui.px(193, 0, 75, 25));
    bindButton(Button2, Action_Export);
    Label_List_State = new QLabel(Panel8);
    Label_List_State->setObjectName(QStringLiteral("Label_List_State"));
    Label_List_State->setGeometry(m_ui.px(284, 0, 400, 25));
    page->addWidget(Panel8);

    auto *content = new QWidget(TabSheet3_Results);
    auto *body = row();
    content->setLayout(body);
    Panel6 = panel(content, QStringLiteral("Panel6"));
    Panel6->setFixedWidth(px(265));
    auto *left = column(Panel6);
    JvCheckTreeView1 = new QTreeView(Panel6);
    JvCheckTreeView1->setObjectName(QStringLiteral("JvCheckTreeView1"));
    JvCheckTreeView1->setModel(m_results);
    JvCheckTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list shows whole: every patient's names under it.
    connect(m_results, &QAbstractItemModel::rowsInserted, JvCheckTreeView1,
            [this](const QModelIndex &, int first, int last) {
                // first and last are both inclusive, so each new top-level row is expanded as it
                // arrives.
                for (int row = first; row <= last; ++row)
                    JvCheckTreeView1->expand(m_results->index(row, 0));
            });
    // After a reset no rowsInserted arrives, so the whole tree is expanded instead.
    connect(m_results, &QAbstractItemModel::modelReset, JvCheckTreeView1, &QTreeView::expandAll);
    JvCheckTreeView1->setAccessibleName(tr("Results"));
    JvCheckTreeView1->setHeaderHidden(true);
    JvCheckTreeView1->setIndentation(px(19));
    JvCheckTreeView1->setUniformRowHeights(true);
    // The style sheet fixes the row height at 18 scaled pixels, which matches the uniform-heights
    // setting above.
    JvCheckTreeView1->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(px(18)));
    // The selected patient stays highlighted while the user reads its page on the right.
    QPalette treePalette = JvCheckTreeView1->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        treePalette.setColor(QPalette::Inactive, role, treePalette.color(QPalette::Active, role));
    JvCheckTreeView1->setPalette(treePalette);
    left->addWidget(JvCheckTreeView1, 1);
    RichEdit_Export = new QTextEdit(Panel6);
    RichEdit_Export->setObjectName(QStringLiteral("RichEdit_Export"));
    RichEdit_Export->setAccessibleName(tr("Export"));
    RichEdit_Export->setFont(uiFont(QStringLiteral("Segoe UI"), px(12)));
    RichEdit_Export->setLineWrapMode(QTextEdit::NoWrap);
    // Tab is typed into the text instead of moving focus, unlike the help boxes.
    RichEdit_Export->setTabChangesFocus(false);
    RichEdit_Export->setFixedHeight(px(168));
    left->addWidget(RichEdit_Export);
    Memo_Checkboxes = new QPlainTextEdit(Panel6);
    Memo_Checkboxes->setObjectName(QStringLiteral("Memo_Checkboxes"));
    Memo_Checkboxes->setFixedHeight(px(89));
    // Kept in the layout but hidden, so it takes no room.
    Memo_Checkboxes->hide();
    left->addWidget(Memo_Checkboxes);

    Panel_Export_Options = new CaptionPanel(tr("Export Options"), CaptionPanel::CloseOnly, px(20), Panel6, px(13));
    Panel_Export_Options->setObjectName(QStringLiteral("Panel_Export_Options"));
    // Not added to Panel6's layout: it floats over the list at a fixed scaled position.
    Panel_Export_Options->setGeometry(m_ui.px(81, 32, 142, 145));
    Panel_Export_Options->setAutoFillBackground(true);
    auto *options = new QWidget(Panel_Export_Options);
    Button3 = new QPushButton(options);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setGeometry(m_ui.px(32, 24, 75, 25));
    bindButton(Button3, Action_Print_RTF);
    Button4 = new QPushButton(options);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setGeometry(m_ui.px(32, 64, 75, 25));
    bindButton(Button4, Action_Save_RTF);
    Panel_Export_Options->body()->addWidget(options);
    Panel_Export_Options->hide();
    // Raised so that, once shown, it sits above the tree and text box it overlaps.
    Panel_Export_Options->raise();
    // Close is the only caption button here, so any buttonClicked hides the panel.
    connect(Panel_Export_Options, &CaptionPanel::buttonClicked, Panel_Export_Options, &QWidget::hide);
    body->addWidget(Panel6);

    // The page of the patient in hand, and under it where the term stands in it and which mention is marked.
    auto *reading = new QWidget(content);
    auto *readingColumn = column(reading);
    // Uses the results profile, separate from the shared profile used by the home page and the
    // scan views.
    EdgeBrowser3 = new BrowserView(m_profiles.results(), reading);
    EdgeBrowser3->setObjectName(QStringLiteral("EdgeBrowser3"));
    EdgeBrowser3->setAccessibleName(tr("Results view"));
    // The saved histories are read here: in the desktop's font size, like the list beside them.
    EdgeBrowser3->setZoom(m_ui.factor());
    readingColumn->addWidget(EdgeBrowser3, 1);
    auto *mentionsRow = row();
    mentionsRow->setContentsMargins(px(6), px(3), px(6), px(3));
    mentionsRow->setSpacing(px(12));
    Label_Mentions = new QLabel(reading);
    Label_Mentions->setObjectName(QStringLiteral("Label_Mentions"));
    Label_Mentions->setTextFormat(Qt::PlainText);
    Label_Mentions->setMinimumWidth(1); // a long line is cut, never widens the page
    // Its events also pass through this window's eventFilter.
    Label_Mentions->installEventFilter(this);
    mentionsRow->addWidget(Label_Mentions, 1);
    Label_Mention_Place = new QLabel(reading);
    Label_Mention_Place->setObjectName(QStringLiteral("Label_Mention_Place"));
    Label_Mention_Place->setToolTip(tr("F3: next mention, Shift+F3: the one before"));
    // Starts with the no-mention wording, ready for showMentionPlace, which is connected to the
    // view's found signal.
    Label_Mention_Place->setAccessibleName(tr("No mention marked"));
    mentionsRow->addWidget(Label_Mention_Place);
    readingColumn->addLayout(mentionsRow);
    body->addWidget(reading, 1);
    // The same caption height and width as the Spreadsheet help, but with a different font family
    // from the other two panels.
    std::tie(JvCaptionPanel3, RichEdit3) = helpPanel(TabSheet3_Results, tr("Results Help"), m_ui, 20, 300, 3,
                                                     uiFont(QStringLiteral("Calibri"), px(12)));
    page->addWidget(besideHelp(content, JvCaptionPanel3, 3), 1);
}

void TForm1::buildHiddenPages()
{
    // Never shown. The scan holds and searches its pages in its own buffer (ScanSession); this page keeps the
    // "Found:" count of the last search and an empty text box, as the window always had them.
    JvPageControl_Hidden = new QTabWidget(centralWidget());
    JvPageControl_Hidden->setObjectName(QStringLiteral("JvPageControl_Hidden"));
    JvPageControl_Hidden->hide();
    TabSheet5_System = new QWidget(JvPageControl_Hidden);
    TabSheet5_System->setObjectName(QStringLiteral("TabSheet5_System"));
    JvPageControl_Hidden->addTab(TabSheet5_System, QStringLiteral("System"));
    auto *system = column(TabSheet5_System);
    Panel2 = panel(TabSheet5_System, QStringLiteral("Panel2"));
    Panel2->setFixedHeight(px(65));
    // connectScan replaces this text with the count each time the session reports a search.
    Label1 = new QLabel(QStringLiteral("Found: "), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(px(16), px(8));
    system->addWidget(Panel2);
    SynEdit1 = new QPlainTextEdit(TabSheet5_System);
    SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
    QFont mono(QStringLiteral("Consolas"));
    // The style hint lets Qt fall back to some monospaced family when the named one and its
    // substitutes are missing.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(px(13));
    SynEdit1->setFont(mono);
    system->addWidget(SynEdit1, 1);
    auto *notes = new QPlainTextEdit(JvPageControl_Hidden);
    notes->setObjectName(QStringLiteral("Memo_Notes"));
    notes->setPlainText(QStringLiteral("Developer notes. Nothing reads this page."));
    JvPageControl_Hidden->addTab(notes, QStringLiteral("Notes"));

    // Another hidden, empty tab control; it exists only so the name can be found.
    JvPageControl2 = new QTabWidget(centralWidget());
    JvPageControl2->setObjectName(QStringLiteral("JvPageControl2"));
    JvPageControl2->hide();
}

void TForm1::buildScanControls(QHBoxLayout *panel1)
{
    auto *controls = new QWidget(Panel1);
    controls->setMinimumWidth(px(330));
    auto *layout = column(controls);
    layout->setContentsMargins(px(6), px(4), px(6), px(4));
    layout->setSpacing(px(4));
    Label_Scan_Status = new QLabel(tr("Load a report to start."), controls);
    Label_Scan_Status->setObjectName(QStringLiteral("Label_Scan_Status"));
    Label_Scan_Status->setWordWrap(true);
    Label_Scan_Status->setAccessibleName(Label_Scan_Status->text()); // kept to the whole message
    Label_Scan_Status->setToolTip(Label_Scan_Status->text());
    Label_Scan_Status->installEventFilter(this);
    layout->addWidget(Label_Scan_Status, 1);
    auto *buttons = row();
    buttons->setSpacing(px(6));
    // Each button is created disabled, with its handler going through guarded like the actions.
    const auto button = [&](QPushButton *&member, const QString &name, const QString &caption, const QString &hint,
                            void (TForm1::*handler)()) {
        member = new QPushButton(caption, controls);
        member->setObjectName(name);
        member->setToolTip(hint);
        // The accessible name drops the mnemonic marker: "S&top" becomes "Stop".
        member->setAccessibleName(QString(caption).remove(u'&'));
        member->setEnabled(false);
        connect(member, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        buttons->addWidget(member);
    };
    button(Button_Stop, QStringLiteral("Button_Stop"), tr("S&top"),
           tr("End the scan now and keep the results found"), &TForm1::Button_StopClick);
    button(Button_Resume, QStringLiteral("Button_Resume"), tr("&Resume"),
           tr("Continue the scan with the same row after signing in again"), &TForm1::Button_ResumeClick);
    button(Button_Sign_In, QStringLiteral("Button_Sign_In"), tr("Sign &in\u2026"),
           tr("Show the Tarvel page to sign in again; the scan goes on by itself once you have"),
           &TForm1::Button_Sign_InClick);
    // The only button enabled from the start; it stays hidden until a handler shows it.
    Button_Sign_In->setEnabled(true);
    Button_Sign_In->hide();
    button(Button_Retry, QStringLiteral("Button_Retry"), tr("Retr&y failed rows"),
           tr("Visit only the rows that failed in the last scan"), &TForm1::Button_RetryClick);
    CheckBox_Several_At_Once =
        new QCheckBox(tr("Visit &several pages at once (each page still gets its full two seconds)"), controls);
    CheckBox_Several_At_Once->setObjectName(QStringLiteral("CheckBox_Several_At_Once"));
    CheckBox_Several_At_Once->setToolTip(
        tr("On: up to four patient pages load side by side, each still given at least two seconds and as long as "
           "it is visibly working; the scan starts with one and takes more only while Tarvel answers well, and "
           "slows down when Tarvel says it is busy. About four times as fast. Off: one page after the other. If "
           "your Tarvel refuses the pace, turn this off. It can be changed while a scan is paused (taken when it "
           "goes on) or stopped, not while it runs."));
    // The saved choice is read from the placement folder before toggled is connected, so loading
    // it does not run the click handler.
    CheckBox_Several_At_Once->setChecked(ScanSettings::readSeveralAtOnce(m_placement.path()));
    connect(CheckBox_Several_At_Once, &QCheckBox::toggled, this,
            [this] { guarded([this] { CheckBox_Several_At_OnceClick(); }); });
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(CheckBox_Several_At_Once);
    panel1->addWidget(controls);

    // The failed rows under a heading that counts them; each reason wrapped so it can be read where it stands.
    auto *failed = new QWidget(Panel1);
    auto *failedColumn = column(failed);
    failedColumn->setContentsMargins(0, px(2), 0, 0);
    failedColumn->setSpacing(px(2));
    Label_Failed_Rows = new QLabel(tr("Failed rows"), failed);
    Label_Failed_Rows->setObjectName(QStringLiteral("Label_Failed_Rows"));
    failedColumn->addWidget(Label_Failed_Rows);
    List_Failed_Rows = new QListWidget(failed);
    List_Failed_Rows->setObjectName(QStringLiteral("List_Failed_Rows"));
    List_Failed_Rows->setAccessibleName(tr("Failed rows"));
    List_Failed_Rows->setToolTip(tr("Rows whose patient page could not be captured"));
    List_Failed_Rows->setWordWrap(true);
    List_Failed_Rows->setAlternatingRowColors(true); // where one wrapped reason ends and the next begins
    // Adjust lays the items out again when the list is resized, so wrapped reasons rewrap to the
    // new width.
    List_Failed_Rows->setResizeMode(QListView::Adjust);
    List_Failed_Rows->setTextElideMode(Qt::ElideNone);
    // With the horizontal bar off and no elision, long reasons must wrap to the list's width.
    List_Failed_Rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Links the label to the list for accessibility and keyboard focus.
    Label_Failed_Rows->setBuddy(List_Failed_Rows);
    failedColumn->addWidget(List_Failed_Rows, 1);
    panel1->addWidget(failed, 1);
}

void TForm1::connectScan()
{
    ScanPass *pass = &m_session->pass();
    connect(m_scan, &ScanController::changed, this, &TForm1::drawScan);
    connect(m_scan, &ScanController::goesOn, this, &TForm1::scanGoesOn);
    connect(m_scan, &ScanController::waits, this, &TForm1::scanWaits);
    connect(pass, &ScanPass::pageInHandChanged, this,
            [this](int page) { m_scanViewStack->setCurrentIndex(page); });
    connect(pass, &ScanPass::rowNoted, m_report, &ReportTableModel::setRowNote);
    connect(m_session, &ScanSession::rowDecided, m_report, &ReportTableModel::setRowOutcome);
    // A row that is reopened loses its mark until the scan decides it again.
    connect(pass, &ScanPass::rowReopened, m_report, [this](const FailedRow &row) {
        m_report->setRowOutcome(row.row, ReportTableModel::RowOutcome::None);
    });
    connect(m_session, &ScanSession::journalFailed, this, &TForm1::showJournalFailed);
    connect(m_session, &ScanSession::listFolderFailed, this, &TForm1::reportError);
    connect(m_session, &ScanSession::listNotKept, this, &TForm1::reportError);
    connect(m_session, &ScanSession::listKept, this, &TForm1::showListState);
    // Updates the hidden page's count, keeping the "Found: " prefix it was built with.
    connect(m_session, &ScanSession::searched, Label1,
            [this](int found) { Label1->setText(QStringLiteral("Found: %1").arg(found)); });
}

void TForm1::wireEvents()
{
    // Directly: the engine waits for the answer within the call.
    connect(EdgeBrowser1, &BrowserView::credentialsWanted, this, &TForm1::askSiteCredentials,
            Qt::DirectConnection);
    connect(JvCheckTreeView1, &QTreeView::clicked, this, [this] { guarded([this] { JvCheckTreeView1Click(); }); });
    connect(m_results, &QAbstractItemModel::modelReset, this, &TForm1::showListState);
    // Every kind of change to the results list refreshes the list-state label.
    connect(m_results, &QAbstractItemModel::rowsInserted, this, &TForm1::showListState);
    connect(m_results, &QAbstractItemModel::rowsRemoved, this, &TForm1::showListState);
    connect(m_results, &QAbstractItemModel::dataChanged, this, &TForm1::showListState);
    connect(List_Failed_Rows, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { guarded([this, item] { List_Failed_RowsDblClick(item); }); });
    JvCheckTreeView1->installEventFilter(this);
    for (CaptionPanel *help : {JvCaptionPanel1, JvCaptionPanel2, JvCaptionPanel3}) {
        // Each help panel passes itself to the shared handler, so one handler serves all three.
        connect(help, &CaptionPanel::buttonClicked, this, [this, help](CaptionPanel::Button button) {
            guarded([&] { JvCaptionPanel_Help_ButtonClick(help, button); });
        });
    }
    Panel1->installEventFilter(this);
    // The filter sits on the viewport, where the text box's mouse events arrive, rather than on
    // the box itself.
    RichEdit3->viewport()->installEventFilter(this);
    // F3 and Shift+F3 anywhere on the Results page; the tree's Enter does the same (see eventFilter).
    TabSheet3_Results->addAction(Action_Next_Mention);
    TabSheet3_Results->addAction(Action_Previous_Mention);
    connect(EdgeBrowser3, &BrowserView::found, this, &TForm1::showMentionPlace);
    // The model asks for a node's description on demand. The description is built from the cached
    // mentions of the node's saved page for the current term, so it follows whatever term is
    // entered.
    m_results->setDescriber([this](int node) {
        const QString term = mentionTerm();
        return Mentions::description(m_mentions.of(m_results->list().pagePath(node), term), term);
    });
    m_results->setMarkupOnly([this](int node) {
        const QString page = m_results->list().pagePath(node);
        // A node with no saved page is never counted as markup-only.
        return !page.isEmpty() && m_mentions.of(page, mentionTerm()).markupOnly;
    });
    // Downloads started from either profile are shown through these two handlers.
    connect(&m_profiles, &BrowserProfiles::downloadStarted, this, &TForm1::showDownloadStarted);
    connect(&m_profiles, &BrowserProfiles::downloadFinished, this, &TForm1::showDownloadFinished);
}
