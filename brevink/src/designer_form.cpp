// SPDX-License-Identifier: MIT
#include "designer_form.h"

#include "box_checks.h"
#include "layout/invoice_print_job.h"
#include "layout/layout_store.h"
#include "position_dialog.h"
#include "services.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace brevink {

using invlayout::PrintLayout;

namespace {

// No form is larger than a metre either way; the limit keeps the pixel sizes far from overflow.
constexpr int kLargestMm = 1000;

// The header above the page reads the layout name followed by this text.
const QString kPageHeader = QStringLiteral("发票设置页面   (单位:毫米)");
const QString kWriteFailed = QStringLiteral("\n写数据库错误!!");
const QString kConnectFailed = QStringLiteral("\n连接数据库错误!");

// Where the page sits in the white work area.
constexpr QPoint kPageOrigin{16, 16};

// The label ignores the mouse so that presses reach the marker, which does the dragging. The
// layout also sizes the marker to its caption, and addMarker relies on that when it calls
// adjustSize.
QLabel* plainMarkerCaption(const QString& caption, QWidget* marker)
{
    auto* label = new QLabel(caption, marker);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(marker);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->addWidget(label);
    return label;
}

// This is fixed demonstration data for test pages. Since only three sample lines exist, a layout
// of 4 or 5 lines still prints 3, and zero or fewer prints none.
invlayout::InvoicePrint sampleInvoice(int lines)
{
    invlayout::InvoicePrint invoice;
    invoice.payer = QStringLiteral("示例客户有限公司");
    invoice.issueTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    invoice.sellerTaxNo = QStringLiteral("110101000000001");
    invoice.waterCode = QStringLiteral("12345678901234567890");
    invoice.machineNo = QStringLiteral("0000000001");
    invoice.invoiceNo = QStringLiteral("00000001");
    invoice.capitals = QStringLiteral("壹佰贰拾叁元肆角伍分");
    invoice.sum = QStringLiteral("123.45");
    invoice.operatorName = QStringLiteral("开票员");
    invoice.sellerName = QStringLiteral("示例商贸有限公司");
    const invlayout::InvoicePrintLine samples[] = {
        {QStringLiteral("示例商品甲"), QStringLiteral("1"), QStringLiteral("件"), QStringLiteral("100.00"),
         QStringLiteral("100.00")},
        {QStringLiteral("示例商品乙"), QStringLiteral("2"), QStringLiteral("个"), QStringLiteral("10.00"),
         QStringLiteral("20.00")},
        {QStringLiteral("示例服务"), QStringLiteral("1"), QStringLiteral("次"), QStringLiteral("3.45"),
         QStringLiteral("3.45")}};
    for (int i = 0; i < std::min(lines, 3); ++i)
        invoice.lines.push_back(samples[i]);
    return invoice;
}

} // namespace

// The order matters here. buildControls must create every widget, the detail boxes included,
// before readLists fills the name list. If reading fails, readLists only sets startFailed_, and
// construction still completes.
TFrmSeting::TFrmSeting(DesignerServices& services, QSqlDatabase db, QWidget* parent)
    : QWidget(parent), services_(services), db_(std::move(db))
{
    setObjectName(QStringLiteral("FrmSeting"));
    setWindowTitle(QStringLiteral("发票设置"));
    buildControls();
    // A single position dialog is created here and reused by every askPosition.
    FrmOneSet = new TFrmOneSet(services_, this);
    readLists();
    resize(1040, 640);
}

void TFrmSeting::buildControls()
{
    cbInvoiceName = new QComboBox(this);
    cbInvoiceName->setObjectName(QStringLiteral("cbInvoiceName"));
    // The box is editable with NoInsert and no completer. Typing therefore never adds a name to
    // the list or completes it into a stored one; a new name enters the list only after saveNamed
    // stores it.
    cbInvoiceName->setEditable(true);
    cbInvoiceName->setInsertPolicy(QComboBox::NoInsert);
    cbInvoiceName->setCompleter(nullptr);
    cbInvoiceName->setMinimumWidth(200);
    auto* unitNotice = new QLabel(QStringLiteral("(单位：毫米)"), this);
    unitNotice->setObjectName(QStringLiteral("lblUnit"));
    unitNotice->setStyleSheet(QStringLiteral("color: #c00000;"));

    // Every box is 70 px wide. The two pointer-position boxes are read-only displays.
    const auto box = [this](const char* name, bool readOnly) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(readOnly);
        edit->setMaximumWidth(70);
        return edit;
    };
    edtCurX = box("edtCurX", true);
    edtCurY = box("edtCurY", true);
    edtPaperLength = box("edtPaperLength", false);
    edtPaperWidtch = box("edtPaperWidtch", false);
    weitiao = box("weitiao", false);
    // This window's eventFilter limits the keys this box takes.
    weitiao->installEventFilter(this);

    btnFont = new QPushButton(QStringLiteral("字体大小设置"), this);
    btnFont->setObjectName(QStringLiteral("btnFont"));
    chkDefault = new QCheckBox(QStringLiteral("设置为默认"), this);
    chkDefault->setObjectName(QStringLiteral("chkDefault"));
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnExit = new QPushButton(QStringLiteral("退出"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnPreview = new QPushButton(QStringLiteral("测试页(PDF)…"), this);
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    btnPrint = new QPushButton(QStringLiteral("打印测试页…"), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    // The page at 100 % is 3 x 2 pixels per millimetre; closely placed markers are told apart at a larger view.
    cbZoom = new QComboBox(this);
    cbZoom->setObjectName(QStringLiteral("cbZoom"));
    // Item i reads (i + 1) × 100 %. The currentIndexChanged connection and setZoom both rely on
    // index + 1 being the zoom.
    for (int zoom = 1; zoom <= kLargestZoom; ++zoom)
        cbZoom->addItem(QStringLiteral("%1%").arg(zoom * 100));
    cbZoom->setToolTip(QStringLiteral("页面缩放 (Ctrl++ 放大, Ctrl+- 缩小)"));

    // Settings row: name, pointer position, form size, fine adjustment.
    auto* settings = new QGroupBox(QStringLiteral("发票格式"), this);
    settings->setObjectName(QStringLiteral("grpSettings"));
    auto* grid = new QGridLayout(settings);
    grid->addWidget(new QLabel(QStringLiteral("发票名称  ： "), settings), 0, 0);
    grid->addWidget(cbInvoiceName, 0, 1, 1, 3);
    grid->addWidget(unitNotice, 0, 4, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("当前X："), settings), 1, 0);
    grid->addWidget(edtCurX, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("当前Y："), settings), 1, 2);
    grid->addWidget(edtCurY, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("发票宽 ："), settings), 2, 0);
    grid->addWidget(edtPaperLength, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("发票高："), settings), 2, 2);
    grid->addWidget(edtPaperWidtch, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("微调（y轴上的数据大小）"), settings), 1, 4);
    grid->addWidget(weitiao, 1, 5);
    grid->addWidget(btnFont, 2, 4, 1, 2);
    grid->setColumnStretch(6, 1);

    // Every field is part of every layout: the choices are shown, ticked and fixed.
    auto* content = new QGroupBox(QStringLiteral("发票内容选择"), this);
    content->setObjectName(QStringLiteral("grpContent"));
    auto* contentGrid = new QGridLayout(content);
    const QString checks[] = {
        QStringLiteral("收款单位"),       QStringLiteral("开票时间  "),   QStringLiteral("税号 "),
        QStringLiteral("税控码"),         QStringLiteral("税控机编号"),   QStringLiteral("机打发票号  "),
        QStringLiteral("发票金额大写  "), QStringLiteral("发票金额小写"), QStringLiteral("开票人")};
    int n = 0;
    for (const QString& caption : checks) {
        auto* check = new QCheckBox(caption, content);
        check->setObjectName(QStringLiteral("CheckBox%1").arg(n + 1));
        check->setChecked(true);
        check->setEnabled(false);
        // With three to a row, n / 3 gives the row and n % 3 the column, so the nine boxes fill a
        // 3 × 3 grid.
        contentGrid->addWidget(check, n / 3, n % 3);
        ++n;
    }

    auto* top = new QHBoxLayout;
    top->addWidget(settings, 3);
    top->addWidget(content, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnPreview);
    buttons->addWidget(btnPrint);
    buttons->addSpacing(12);
    auto* zoomLabel = new QLabel(QStringLiteral("缩放(&Z)："), this);
    zoomLabel->setBuddy(cbZoom);
    buttons->addWidget(zoomLabel);
    buttons->addWidget(cbZoom);
    buttons->addStretch();
    buttons->addWidget(chkDefault);
    buttons->addSpacing(12);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnExit);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buildPage(), 1);
    layout->addLayout(buttons);

    actUndo = new QAction(QStringLiteral("撤销移动"), this);
    actUndo->setObjectName(QStringLiteral("actUndo"));
    actUndo->setShortcut(QKeySequence::Undo);
    // The shortcut works anywhere in this window, not only while the page has the focus.
    actUndo->setShortcutContext(Qt::WindowShortcut);
    addAction(actUndo);
    // Each step only moves cbZoom's index, clamped to the list. The change of index then reaches
    // setZoom through currentIndexChanged. At either end the clamp leaves the index where it is,
    // so no signal fires.
    const auto zoomStep = [this](const char* name, const QList<QKeySequence>& keys, int step) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, step] {
            cbZoom->setCurrentIndex(std::clamp(cbZoom->currentIndex() + step, 0, cbZoom->count() - 1));
        });
        addAction(action);
    };
    // Ctrl+= zooms in as well as the platform's ZoomIn keys.
    zoomStep("actZoomIn", {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)}, 1);
    zoomStep("actZoomOut", {QKeySequence::ZoomOut}, -1);

    // None of the buttons in exempt triggers this check when the focus moves to it.
    for (QLineEdit* size : {edtPaperLength, edtPaperWidtch}) {
        auto* check = new LeaveCheck(
            *size, [this, size] { return checkPaperBox(*size); }, this);
        for (QWidget* button : {btnOK, btnExit, btnPreview, btnPrint})
            check->exempt(button);
    }
    // These boxes already exist here because buildPage ran earlier, at the
    // layout->addWidget(buildPage()) call; moving these checks above that call would hand
    // LeaveCheck null pointers.
    for (QLineEdit* detail : {edtDetailWidth, edtDetailHeight}) {
        auto* check = new LeaveCheck(
            *detail, [this, detail] { return checkDetailBox(*detail); }, this);
        for (QWidget* button : {btnOK, btnExit, btnPreview, btnPrint})
            check->exempt(button);
    }

    // A stored layout is loaded when the operator chooses it from the list or confirms a name with Enter, never
    // while a name is typed: "A" on the way to "A2" must not load "A" over the page.
    cbInvoiceName->setInsertPolicy(QComboBox::NoInsert);
    // activated reports only choices the operator makes, not setCurrentIndex calls, so the loads
    // in showEvent and saveNamed never come through here.
    connect(cbInvoiceName, &QComboBox::activated, this,
            [this](int index) { nameChosen(cbInvoiceName->itemText(index)); });
    // Enter is taken before the combo box sees it, so that a name is chosen once (the box would also report it
    // as activated).
    cbInvoiceName->installEventFilter(this);
    cbInvoiceName->lineEdit()->installEventFilter(this);
    // A new combo index i becomes zoom i + 1.
    connect(cbZoom, &QComboBox::currentIndexChanged, this, [this](int index) { setZoom(index + 1); });
    connect(btnOK, &QPushButton::clicked, this, &TFrmSeting::btnOKClick);
    connect(btnExit, &QPushButton::clicked, this, &TFrmSeting::btnExitClick);
    connect(btnFont, &QPushButton::clicked, this, &TFrmSeting::btnFontClick);
    connect(btnPreview, &QPushButton::clicked, this, &TFrmSeting::btnPreviewClick);
    connect(btnPrint, &QPushButton::clicked, this, &TFrmSeting::btnPrintClick);
    connect(actUndo, &QAction::triggered, this, &TFrmSeting::undoLastMove);
}

QWidget* TFrmSeting::buildPage()
{
    // The work area holds both the header and the page. The page sits at kPageOrigin, 12 px lower,
    // leaving room for the header line.
    work_ = new WorkArea(this);
    pnlHeader = new QLabel(work_);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    pnlHeader->setStyleSheet(QStringLiteral("color: #404040; font-weight: bold;"));
    pnlHeader->move(kPageOrigin.x(), 0);
    pnlPage = new PagePanel(work_);
    pnlPage->move(kPageOrigin + QPoint(0, 12));
    // At 3 × 2 pixels per millimetre, this starting size reads as 569 / 3 = 189 mm by 202 / 2 =
    // 101 mm in the size boxes.
    setPageSize({569, 202});

    using P = PrintLayout;
    // Each marker stores a pair of PrintLayout member pointers. loadLayout and layoutFromWindow
    // read and write every position through xColumn and yColumn, with no code per field. mm is
    // only the place a marker takes before any layout is loaded.
    const struct {
        const char* name;
        const char16_t* caption;
        int P::*x;
        int P::*y;
        QPoint mm;
    } plain[] = {
        {"pnlCustomerName", u"客户名称", &P::NCustomerNameX, &P::NCustomerNameY, {12, 8}},
        {"pnldate", u"开票时间", &P::NdateX, &P::NdateY, {120, 8}},
        {"pnlTaxplayerNo", u"税号", &P::NTaxplayerNoX, &P::NTaxplayerNoY, {12, 20}},
        {"pnlWaterMarkNo", u"税控码", &P::NWaterMarkNoX, &P::NWaterMarkNoY, {80, 20}},
        {"pnlMachineRegNo", u"税控机编号", &P::NMachineRegNoX, &P::NMachineRegNoY, {12, 32}},
        {"pnlPrintTicktNo", u"机打发票号", &P::NPrintTicktNoX, &P::NPrintTicktNoY, {120, 32}},
        {"pnlCapitalizationSum", u"合计金额（大写）", &P::NCapitalizationSumX, &P::NCapitalizationSumY, {12, 74}},
        {"pnlTotalSum", u"合计金额（小写）", &P::NTotalSumX, &P::NTotalSumY, {120, 74}},
        {"pnlVoiceHumanName", u"开票人", &P::NVoiceHumanNameX, &P::NVoiceHumanNameY, {12, 88}},
        {"pnlGatheringHumanName", u"收款人", &P::NGatheringHumanNameX, &P::NGatheringHumanNameY, {60, 88}},
        {"pnlname", u"收款单位", &P::NnameX, &P::NnameY, {110, 88}},
    };
    for (const auto& m : plain) {
        auto* marker = new LayoutMarker(QString::fromUtf16(m.caption), m.x, m.y, pnlPage);
        marker->setObjectName(QString::fromLatin1(m.name));
        plainMarkerCaption(marker->caption(), marker);
        addMarker(marker, m.mm);
    }

    // The item area: where the first item line starts, and how many lines of what height it holds.
    pnlDetail = new LayoutMarker(QStringLiteral("打印的明细"), &P::NProdServName1X, &P::NProdServName1Y, pnlPage);
    pnlDetail->setObjectName(QStringLiteral("pnlDetail"));
    cbLines = new QComboBox(pnlDetail);
    cbLines->setObjectName(QStringLiteral("cbLines"));
    // Only these three line counts are offered; loadLayout adds any other stored count.
    cbLines->addItems({QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
    edtDetailWidth = new QLineEdit(pnlDetail);
    edtDetailWidth->setObjectName(QStringLiteral("edtDetailWidth"));
    edtDetailHeight = new QLineEdit(pnlDetail);
    edtDetailHeight->setObjectName(QStringLiteral("edtDetailHeight"));
    for (QLineEdit* e : {edtDetailWidth, edtDetailHeight})
        e->setFixedWidth(48);
    auto* detailCaption = new QLabel(QStringLiteral("打印的明细"), pnlDetail);
    detailCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* detailLayout = new QHBoxLayout(pnlDetail);
    detailLayout->setContentsMargins(6, 3, 6, 3);
    detailLayout->addWidget(detailCaption);
    detailLayout->addWidget(cbLines);
    for (const auto& [caption, edit] : {std::pair{u"宽度：", edtDetailWidth}, std::pair{u"高度：", edtDetailHeight}}) {
        auto* label = new QLabel(QString::fromUtf16(caption), pnlDetail);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        detailLayout->addWidget(label);
        detailLayout->addWidget(edit);
    }
    // The item area is registered last, after its children and layout are in place, so that
    // adjustSize in addMarker measures the finished marker.
    addMarker(pnlDetail, {12, 44});

    connect(pnlPage, &PagePanel::pointerMoved, this, &TFrmSeting::showPosition);
    // After a drag resizes the page, the size boxes show its new size in millimetres.
    connect(pnlPage, &PagePanel::resizedByPointer, this, [this](QSize size) {
        setPageSize(size);
        showPageSize();
    });
    connect(work_, &WorkArea::pointerOutsidePage, this, &TFrmSeting::clearPosition);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrWork"));
    scroll->setWidget(work_);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(300);
    return scroll;
}

// addMarker sizes the marker to its contents, places it at its default millimetres scaled to
// pixels, and routes its drag, drop, hover, dialog and arrow-key signals to this window.
void TFrmSeting::addMarker(LayoutMarker* m, QPoint defaultMm)
{
    m->adjustSize();
    m->resize(m->sizeHint());
    m->move(defaultMm.x() * pxX(), defaultMm.y() * pxY());
    markers_.push_back(m);
    connect(m, &LayoutMarker::dragStarted, this, &TFrmSeting::selectMarker);
    connect(m, &LayoutMarker::dragMoved, this, [this](LayoutMarker*, QPoint point) {
        // While a marker is dragged, only points on the page update the position boxes.
        if (pnlPage->rect().contains(point))
            showPosition(point);
    });
    connect(m, &LayoutMarker::dropped, this, &TFrmSeting::dropMarker);
    connect(m, &LayoutMarker::hovered, this, [this](LayoutMarker* marker) { showPosition(marker->pos()); });
    connect(m, &LayoutMarker::positionRequested, this, &TFrmSeting::askPosition);
    connect(m, &LayoutMarker::nudged, this, &TFrmSeting::nudgeMarker);
}

// The search is linear over the registered markers, by object name. It returns nullptr when no
// marker has the name.
LayoutMarker* TFrmSeting::marker(const QString& objectName) const
{
    for (LayoutMarker* m : markers_) {
        if (m->objectName() == objectName)
            return m;
    }
    return nullptr;
}

// Both the listing and the default must be read. If either fails, the error is shown, startFailed_
// is set and the list stays empty.
void TFrmSeting::readLists()
{
    const invlayout::LayoutListing listing = invlayout::listLayouts(db_);
    const invlayout::LayoutLookup fallback = invlayout::readDefaultLayout(db_);
    if (listing.failed() || fallback.failed()) {
        qWarning().noquote() << "brevink: reading the layouts failed:" << listing.error << fallback.error;
        services_.error(this, kConnectFailed);
        startFailed_ = true;
        return;
    }
    // loading_ makes nameChosen ignore the list while it is filled. The edit text is then cleared,
    // so no name shows until showEvent picks one.
    loading_ = true;
    for (const PrintLayout& layout : listing.layouts)
        cbInvoiceName->addItem(layout.SInvoiceName);
    cbInvoiceName->setCurrentIndex(-1);
    cbInvoiceName->setEditText(QString());
    loading_ = false;
    // When no default is stored, this stays empty.
    defaultName_ = fallback.layout ? fallback.layout->SInvoiceName : QString();
}

void TFrmSeting::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // All of the following runs only on the window's first show.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    pnlHeader->setText(cbInvoiceName->currentText() + kPageHeader);
    pnlHeader->adjustSize();
    showPageSize();
    edtDetailWidth->clear();
    edtDetailHeight->clear();
    cbLines->setCurrentText(QStringLiteral("3"));
    // The first listed layout is loaded right away. With an empty list, the page keeps its default
    // markers and size.
    if (cbInvoiceName->count() > 0) {
        cbInvoiceName->setCurrentIndex(0);
        nameChosen(cbInvoiceName->itemText(0));
    }
}

void TFrmSeting::nameChosen(const QString& text)
{
    // loading_ is set when the code itself changes the combo box.
    if (loading_)
        return;
    // Markers moved since the last load would be lost to the layout chosen now.
    if (!moves_.empty() &&
        !services_.question(this, QStringLiteral("当前格式的标记位置已改动但未保存，放弃这些改动吗？"))) {
        // The operator has kept the unsaved moves, so the text returns to the name that was loaded
        // last. loading_ stops that change from coming back into this method.
        loading_ = true;
        cbInvoiceName->setEditText(loadedName_);
        loading_ = false;
        return;
    }
    // The lookup needs an exact, untrimmed match against the list. A name not listed keeps the
    // markers and page as they are, and will be inserted as new on OK.
    const int index = cbInvoiceName->findText(text, Qt::MatchExactly);
    if (index < 0) {
        // A new name: a new layout starts from what the page shows now.
        edtDetailWidth->clear();
        edtDetailHeight->clear();
        cbLines->setCurrentText(QStringLiteral("3"));
        loadedName_ = text;
        return;
    }
    const QString name = text.trimmed();
    const invlayout::LayoutLookup found = invlayout::findLayout(db_, name);
    if (found.failed()) {
        qWarning().noquote() << "brevink: reading layout" << name << "failed:" << found.error;
        services_.error(this, kConnectFailed);
        return;
    }
    // The default box is ticked only when this name is the stored default.
    chkDefault->setChecked(name == defaultName_.trimmed());
    // If the database finds no row under the name, the page stays as it is, but the name still
    // counts as loaded.
    if (found.layout)
        loadLayout(*found.layout);
    loadedName_ = text;
}

void TFrmSeting::setZoom(int zoom)
{
    // A zoom equal to the current one, or outside 1..kLargestZoom, changes nothing.
    if (zoom == zoom_ || zoom < 1 || zoom > kLargestZoom)
        return;
    // Everything on the page is whole millimetres at the old scale; they stay the same millimetres.
    const auto rescale = [&](QPoint p) {
        // Pixels are first cut down to whole millimetres at the old scale. For example, x = 95 at
        // zoom 1 gives 95 / 3 = 31 mm, which becomes 31 × 3 × 2 = 186 at zoom 2. The new factor
        // appears explicitly because pxX() still gives the old scale at this point.
        return QPoint(p.x() / pxX() * kPixelsPerMmX * zoom, p.y() / pxY() * kPixelsPerMmY * zoom);
    };
    // The page's millimetres have to be taken before zoom_ changes, because pxX() and pxY() use
    // the new scale afterwards.
    const QSize pageMm(pnlPage->width() / pxX(), pnlPage->height() / pxY());
    for (LayoutMarker* m : markers_)
        m->move(rescale(m->pos()));
    for (Move& move : moves_)
        move.from = rescale(move.from);
    zoom_ = zoom;
    setPageSize({pageMm.width() * pxX(), pageMm.height() * pxY()});
    // When the combo box itself called this method, the index already matches, so this line does
    // not set it again.
    if (cbZoom->currentIndex() != zoom - 1)
        cbZoom->setCurrentIndex(zoom - 1);
}

void TFrmSeting::loadLayout(const PrintLayout& layout)
{
    // The stored sizes are millimetres, so the page in pixels follows from the current scale.
    setPageSize({layout.NPaperLength * pxX(), layout.NPaperWidtch * pxY()});
    edtPaperLength->setText(QString::number(layout.NPaperLength));
    edtPaperWidtch->setText(QString::number(layout.NPaperWidtch));
    fontSize_ = layout.NPaperFont;
    // Each marker finds its own columns in the stored layout through its member pointers.
    for (LayoutMarker* m : markers_)
        m->move(layout.*m->xColumn() * pxX(), layout.*m->yColumn() * pxY());
    const QString lines = QString::number(layout.NPrintLines);
    if (cbLines->findText(lines) < 0)
        cbLines->addItem(lines); // kept as stored, so that saving does not change it unasked
    cbLines->setCurrentText(lines);
    edtDetailWidth->setText(QString::number(layout.NPrintDetailWidth));
    edtDetailHeight->setText(QString::number(layout.NPrintDetailHeight));
    weitiao->setText(QString::number(layout.weitiao));
    // The loaded positions become the new base: undo cannot go back past a load, and nameChosen no
    // longer warns of unsaved moves.
    moves_.clear();
}

void TFrmSeting::setPageSize(QSize pixels)
{
    // The page is never smaller than one millimetre either way. The work area's minimum size
    // reaches the page's bottom-right corner plus the origin margin, so the scroll area can show
    // the whole page.
    pnlPage->resize(std::max(pixels.width(), pxX()), std::max(pixels.height(), pxY()));
    work_->setMinimumSize(pnlPage->geometry().bottomRight().x() + kPageOrigin.x(),
                          pnlPage->geometry().bottomRight().y() + kPageOrigin.y());
}

void TFrmSeting::showPageSize()
{
    // Pixels convert to millimetres by integer division, so part-millimetres are dropped.
    edtPaperLength->setText(QString::number(pnlPage->width() / pxX()));
    edtPaperWidtch->setText(QString::number(pnlPage->height() / pxY()));
}

void TFrmSeting::showPosition(QPoint pagePoint)
{
    // Integer division shows whole millimetres; at 100 %, x = 95 px reads as 31.
    edtCurX->setText(QString::number(pagePoint.x() / pxX()));
    edtCurY->setText(QString::number(pagePoint.y() / pxY()));
}

void TFrmSeting::clearPosition()
{
    edtCurX->clear();
    edtCurY->clear();
}

// Drops, dialog positions and arrow keys all move a marker through this method. Only real moves
// are recorded, each with the position it leaves, for undoLastMove.
void TFrmSeting::moveMarker(LayoutMarker* m, QPoint topLeft)
{
    if (topLeft == m->pos())
        return;
    moves_.push_back({m, m->pos()});
    m->move(topLeft);
    showPosition(topLeft);
}

void TFrmSeting::selectMarker(LayoutMarker* m)
{
    // Only one marker is selected at a time.
    if (selected_ && selected_ != m)
        selected_->setSelected(false);
    selected_ = m;
    m->setSelected(true);
}

void TFrmSeting::dropMarker(LayoutMarker* m, QPoint pagePoint)
{
    // The drop point becomes the marker's new top-left corner.
    if (!pnlPage->rect().contains(pagePoint))
        return;
    // A drop onto a marker (another one, or the dragged one's own place, as a plain click is) changes nothing.
    for (const LayoutMarker* other : markers_) {
        if (other->geometry().contains(pagePoint))
            return;
    }
    // The drop point becomes the new top-left corner.
    moveMarker(m, pagePoint);
}

void TFrmSeting::askPosition(LayoutMarker* m)
{
    selectMarker(m);
    // The dialog receives millimetres along with the page's extent. Its accepted millimetres are
    // converted back to pixels for moveMarker.
    FrmOneSet->setPosition(m->x() / pxX(), m->y() / pxY());
    FrmOneSet->setTitle(m == pnlDetail ? QStringLiteral("(明细)定位设置")
                                       : QStringLiteral("(%1) 定位设置").arg(m->caption()));
    FrmOneSet->setPageExtent(pnlPage->width() / pxX(), pnlPage->height() / pxY());
    if (services_.runDialog(*FrmOneSet) == QDialog::Accepted)
        moveMarker(m, {FrmOneSet->x() * pxX(), FrmOneSet->y() * pxY()});
}

void TFrmSeting::nudgeMarker(LayoutMarker* m, int dxMm, int dyMm)
{
    selectMarker(m);
    // Each arrow press moves the marker by whole millimetres, converted to pixels at the current
    // zoom.
    const QPoint target = m->pos() + QPoint(dxMm * pxX(), dyMm * pxY());
    // The arrow keys keep the marker on the page.
    if (target.x() < 0 || target.y() < 0 || !pnlPage->rect().contains(target))
        return;
    moveMarker(m, target);
}

// Moves are undone in reverse order, one per call, and the restored marker becomes the selected
// one.
void TFrmSeting::undoLastMove()
{
    if (moves_.empty())
        return;
    const Move last = moves_.back();
    moves_.pop_back();
    last.marker->move(last.from);
    selectMarker(last.marker);
    showPosition(last.from);
}

bool TFrmSeting::eventFilter(QObject* watched, QEvent* event)
{
    // Enter is filtered on the combo box and on its line edit, because either may hold the focus.
    // The key is swallowed, so nameChosen runs once per Enter.
    if ((watched == cbInvoiceName || watched == cbInvoiceName->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            nameChosen(cbInvoiceName->currentText());
            return true;
        }
        return false;
    }
    // The fine adjustment takes digits, a sign and a decimal point; every other key is dropped.
    if (watched == weitiao && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            moveFocusOn(*weitiao);
            return true;
        }
        const QString text = key->text();
        // Keys with modifiers, and keys without one printable character, such as Backspace or the
        // arrows, pass through to the box.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false; // editing shortcuts (select all, undo) stay
        if (text.size() == 1 && text.at(0).isPrint()) {
            const QChar c = text.at(0);
            // Returning true drops the key. Only digits, '-' and '.' get through.
            return !((c >= u'0' && c <= u'9') || c == u'-' || c == u'.');
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TFrmSeting::checkPaperBox(QLineEdit& box)
{
    // A valid value also resizes the page in that direction. At 100 %, a width of 250 mm becomes
    // 750 px.
    const std::optional<int> value = positiveWhole(box.text(), kLargestMm);
    if (!value) {
        services_.error(this, QStringLiteral("\n输入的宽或高数值不合法!"));
        return false;
    }
    if (&box == edtPaperLength)
        setPageSize({*value * pxX(), pnlPage->height()});
    else
        setPageSize({pnlPage->width(), *value * pxY()});
    return true;
}

bool TFrmSeting::checkDetailBox(QLineEdit& box)
{
    // The item-area boxes are only validated here; their values are read in layoutFromWindow.
    if (positiveWhole(box.text(), kLargestMm))
        return true;
    services_.error(this, QStringLiteral("\n输入的数值不合法!"));
    return false;
}

std::optional<PrintLayout> TFrmSeting::layoutFromWindow()
{
    // A box that holds no valid number refuses the whole layout, with its own message and the focus on it.
    for (QLineEdit* box : {edtPaperLength, edtPaperWidtch}) {
        if (!checkPaperBox(*box)) {
            box->setFocus();
            return std::nullopt;
        }
    }
    for (QLineEdit* box : {edtDetailWidth, edtDetailHeight}) {
        if (!checkDetailBox(*box)) {
            box->setFocus();
            return std::nullopt;
        }
    }
    PrintLayout layout;
    layout.SInvoiceName = cbInvoiceName->currentText().trimmed();
    layout.NPaperWidtch = edtPaperWidtch->text().trimmed().toInt();
    layout.NPaperLength = edtPaperLength->text().trimmed().toInt();
    layout.NPaperFont = fontSize_;
    for (const LayoutMarker* m : markers_) {
        // Marker positions are stored as whole millimetres, cut down by integer division.
        layout.*m->xColumn() = m->x() / pxX();
        layout.*m->yColumn() = m->y() / pxY();
    }
    layout.NPrintLines = cbLines->currentText().toInt();
    layout.NPrintDetailWidth = edtDetailWidth->text().trimmed().toInt();
    layout.NPrintDetailHeight = edtDetailHeight->text().trimmed().toInt();
    bool whole = false;
    // The fine adjustment must be a whole number: "1.5" fails toInt and is stored as 0.
    const int adjustment = weitiao->text().trimmed().toInt(&whole);
    layout.weitiao = whole ? adjustment : 0;
    return layout;
}

void TFrmSeting::btnOKClick()
{
    // The check for an empty name comes before anything is validated or written.
    const QString name = cbInvoiceName->currentText().trimmed();
    if (name.isEmpty()) {
        services_.error(this, QStringLiteral("\n发票名称不能为空!"));
        cbInvoiceName->setFocus();
        return;
    }
    std::optional<PrintLayout> layout = layoutFromWindow();
    if (!layout)
        return;
    // The list holds each name once whatever its letter case: a listed name is saved onto its own row.
    int listed = -1;
    for (int i = 0; i < cbInvoiceName->count(); ++i) {
        // For example, with "Invoice A" listed, typing "invoice a " updates the "Invoice A" row
        // under its listed spelling instead of inserting a second row.
        if (cbInvoiceName->itemText(i).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            listed = i;
            break;
        }
    }
    layout->SInvoiceName = listed >= 0 ? cbInvoiceName->itemText(listed) : name;

    bool saved = true;
    if (chkDefault->isChecked())
        saved = saveDefault(*layout);
    // saveNamed comes first in the expression, so the named row is still written when writing the
    // default has failed.
    saved = saveNamed(*layout, listed >= 0) && saved;
    // After a failed write the window stays, so that nothing the operator set is lost.
    if (!saved)
        return;
    services_.information(this, QStringLiteral("\n设置发票格式成功!"));
    close();
}

bool TFrmSeting::saveDefault(const PrintLayout& layout)
{
    // The stored default is updated in place only when it already carries this name and that name
    // is exactly in the list; every other case replaces it.
    const invlayout::LayoutLookup current = invlayout::readDefaultLayout(db_);
    invlayout::LayoutWrite write;
    if (current.failed()) {
        write.error = current.error;
    } else if (current.layout && current.layout->SInvoiceName == layout.SInvoiceName &&
               cbInvoiceName->findText(layout.SInvoiceName, Qt::MatchExactly) >= 0) {
        write = invlayout::updateLayout(db_, layout, invlayout::LayoutTable::Default);
    } else {
        // The old default goes and this layout takes its place in one transaction: never two defaults, never
        // none after a failure.
        write = invlayout::setDefaultLayout(db_, layout);
    }
    if (!write.ok()) {
        qWarning().noquote() << "brevink: writing the default layout failed:" << write.error;
        services_.error(this, kWriteFailed);
        return false;
    }
    // Any later nameChosen ticks the default box for this name.
    defaultName_ = layout.SInvoiceName;
    return true;
}

bool TFrmSeting::saveNamed(PrintLayout layout, bool listed)
{
    // Listed names update their row, and new names insert one.
    const invlayout::LayoutWrite write =
        listed ? invlayout::updateLayout(db_, layout) : invlayout::insertLayout(db_, layout);
    if (!write.ok()) {
        qWarning().noquote() << "brevink: writing layout" << layout.SInvoiceName << "failed:" << write.error;
        services_.error(this, kWriteFailed);
        return false;
    }
    // A name just inserted joins the list and is selected, with loading_ set so that nameChosen
    // ignores the change.
    if (!listed) {
        loading_ = true;
        cbInvoiceName->addItem(layout.SInvoiceName);
        cbInvoiceName->setCurrentIndex(cbInvoiceName->count() - 1);
        loading_ = false;
    }
    return true;
}

std::optional<QString> TFrmSeting::printTestPage(QPagedPaintDevice& device)
{
    const std::optional<PrintLayout> layout = layoutFromWindow();
    // An empty string means the layout was refused and its message already shown; callers show any
    // other text as an error and take nullopt as done.
    if (!layout)
        return QString();
    return invlayout::printInvoice(device, *layout, sampleInvoice(layout->NPrintLines));
}

void TFrmSeting::btnPreviewClick()
{
    // The layout is validated before the file dialog opens, so invalid boxes never lead to a file
    // choice; printTestPage then validates again.
    if (!layoutFromWindow())
        return;
    const QString file =
        services_.saveFileName(this, QStringLiteral("测试页保存为"), QStringLiteral("PDF 文件 (*.pdf)"));
    if (file.isEmpty())
        return;
    std::optional<QString> failure;
    {
        QPdfWriter writer(file);
        writer.setResolution(180);
        writer.setCreator(QStringLiteral("brevink"));
        failure = printTestPage(writer);
    }
    if (failure) {
        if (!failure->isEmpty())
            services_.error(this, QStringLiteral("\n测试页输出失败：%1").arg(*failure));
        return;
    }
    services_.information(this, QStringLiteral("\n测试页已保存到 %1").arg(file));
}

void TFrmSeting::btnPrintClick()
{
    if (!layoutFromWindow())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("发票测试页"));
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    // A cancelled print dialog prints nothing.
    if (services_.runDialog(dialog) != QDialog::Accepted)
        return;
    if (const std::optional<QString> failure = printTestPage(printer); failure && !failure->isEmpty())
        services_.error(this, QStringLiteral("\n测试页打印失败：%1").arg(*failure));
}

void TFrmSeting::btnFontClick()
{
    // The chosen size is kept only in fontSize_ until OK saves it; an empty result leaves the size
    // as it was.
    if (const std::optional<int> size = services_.chooseFontSize(this, fontSize_))
        fontSize_ = *size;
}

// Exit closes the window without saving.
void TFrmSeting::btnExitClick() { close(); }

} // namespace brevink
