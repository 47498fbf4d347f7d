// SPDX-License-Identifier: MIT
#include "invoice_query_form.h"

#include "core/data_module.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/query_grid_model.h"
#include "decimal_text.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Shown when the count succeeded but the money total could not be computed.
const QString kDatabaseError = QStringLiteral("数据库连接错误！");
// Tab indexes of the two pages, in the order buildPages adds them.
constexpr int kInvoicesPage = 0;
constexpr int kGoodsPage = 1;

// Calendar date field shown as year-month-day, used for both ends of the issuing period.
QDateEdit* dateEdit(const QString& name, QDate day, QWidget* parent)
{
    auto* edit = new QDateEdit(day, parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

// Digits only; Enter moves on to the next field.
QLineEdit* digitEdit(const QString& name, int maxLength, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    // The empty text is accepted too, and the search leaves an empty field out; the maximum
    // lengths are 20 for the code and 8 for the number.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    // The edit itself is the connection's context, so the connection goes when the edit is
    // destroyed.
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit] { edit->nextInFocusChain()->setFocus(); });
    return edit;
}

// Read-only grids with one selectable row at a time: the double-click handlers and
// showGoodsOfCurrentInvoice work on the current row; rows are the font height plus 8 pixels.
QTableView* grid(const QString& name, QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

} // namespace

// The Sql helper and both models are made before any widget, because buildPages hands the models
// to the grid tools; the choice lists are filled last, once their combo boxes exist. The Session
// is not kept.
Tfrmcheck::Tfrmcheck(AppServices& services, Session&, QWidget* parent)
    : QWidget(parent), services_(services), sql_(services.data.database(), services.prompt, this)
{
    setObjectName(QStringLiteral("frmcheck"));
    setWindowTitle(QStringLiteral("发票数据查询"));
    // The six columns follow the order of the select in BitBtn1Click; the money column names its
    // table and column for decimal display.
    invoices_ = new QueryGridModel(
        sql_,
        {GridColumn::text(QStringLiteral("发票代码")), GridColumn::text(QStringLiteral("发票号码")),
         GridColumn::decimal(QStringLiteral("发票额"), QStringLiteral("tb_bill"), QStringLiteral("netprice")),
         GridColumn::date(QStringLiteral("开票时间")), GridColumn::text(QStringLiteral("防伪码")),
         GridColumn::text(QStringLiteral("原发票号码"))},
        this);
    // The seven columns follow the order of the goods select in showGoodsOfCurrentInvoice.
    goods_ = new QueryGridModel(
        sql_,
        {GridColumn::text(QStringLiteral("发票代码")), GridColumn::text(QStringLiteral("发票号码")),
         GridColumn::text(QStringLiteral("商品项目名称")), GridColumn::number(QStringLiteral("商品数量")),
         GridColumn::decimal(QStringLiteral("单价"), QStringLiteral("tb_bill_item"), QStringLiteral("shopprice")),
         GridColumn::decimal(QStringLiteral("商品金额"), QStringLiteral("tb_bill_item"), QStringLiteral("shopamount")),
         GridColumn::text(QStringLiteral("所属税目"))},
        this);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("sbshow"));
    status->setSizeGripEnabled(false);
    // Two panels: the number of invoices found and their money total, both set by showOutcome.
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(QStringLiteral(" "), status);
        panels_[i]->setObjectName(QStringLiteral("sbshow_panel%1").arg(i));
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        status->addWidget(panels_[i], 1);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildConditions());
    // The pages take all the height left over by the conditions and the status bar.
    layout->addWidget(buildPages(), 1);
    layout->addWidget(status);

    fillStatuses();
    fillOperators();
}

// Row 0 holds the days, the status and the search button, row 1 the code, the operator and quit,
// row 2 the number; the search button is the default, so Enter in the box starts a search.
QWidget* Tfrmcheck::buildConditions()
{
    auto* box = new QGroupBox(QStringLiteral("查询条件"), this);
    box->setObjectName(QStringLiteral("GroupBox1"));
    const QDate today = QDate::currentDate();
    dtstart_ = dateEdit(QStringLiteral("dtstart"), today.addMonths(-1), box);
    dtend_ = dateEdit(QStringLiteral("dtend"), today, box);
    combillstatus_ = new QComboBox(box);
    combillstatus_->setObjectName(QStringLiteral("combillstatus"));
    comkpy_ = new QComboBox(box);
    comkpy_->setObjectName(QStringLiteral("comkpy"));
    edtinvcode_ = digitEdit(QStringLiteral("edtinvcode"), 20, box);
    edtinvno_ = digitEdit(QStringLiteral("edtinvno"), 8, box);
    auto* find = new QPushButton(QStringLiteral("查询"), box);
    find->setObjectName(QStringLiteral("BitBtn1"));
    find->setDefault(true);
    auto* quit = new QPushButton(QStringLiteral("退出"), box);
    quit->setObjectName(QStringLiteral("BitBtn3"));
    connect(find, &QPushButton::clicked, this, &Tfrmcheck::BitBtn1Click);
    connect(quit, &QPushButton::clicked, this, &Tfrmcheck::BitBtn3Click);

    auto* days = new QHBoxLayout;
    days->addWidget(new QLabel(QStringLiteral("从"), box));
    days->addWidget(dtstart_);
    days->addWidget(new QLabel(QStringLiteral("至"), box));
    days->addWidget(dtend_);
    days->addStretch(1);

    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(QStringLiteral("开票时间："), box), 0, 0);
    grid->addLayout(days, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("发票状态："), box), 0, 2);
    grid->addWidget(combillstatus_, 0, 3);
    grid->addWidget(find, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("发票代码"), box), 1, 0);
    grid->addWidget(edtinvcode_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("开 票 员："), box), 1, 2);
    grid->addWidget(comkpy_, 1, 3);
    grid->addWidget(quit, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("发票号码"), box), 2, 0);
    grid->addWidget(edtinvno_, 2, 1);
    // The fields keep the width of what they hold; the room left over goes to the right.
    const int codeWidth = edtinvcode_->fontMetrics().horizontalAdvance(QString(22, u'0'));
    edtinvcode_->setMinimumWidth(codeWidth);
    edtinvno_->setMinimumWidth(codeWidth);
    combillstatus_->setMinimumWidth(codeWidth / 2);
    // Column 5 holds nothing and takes all extra width.
    grid->setColumnStretch(5, 1);
    return box;
}

QWidget* Tfrmcheck::buildPages()
{
    PageControl1_ = new QTabWidget(this);
    PageControl1_->setObjectName(QStringLiteral("PageControl1"));
    // Each page widget parents its tools and grid; the tools sit above the grid, and the grid gets
    // the height.
    const auto addPage = [this](QTableView* view, GridTools* tools, const QString& caption) {
        QWidget* page = tools->parentWidget();
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(tools);
        layout->addWidget(view, 1);
        PageControl1_->addTab(page, caption);
    };
    auto* invoicesPage = new QWidget(PageControl1_);
    DBGrid1_ = grid(QStringLiteral("DBGrid1"), invoicesPage);
    // A million invoices are sorted and filtered by the database, never read into the window; the goods lines of
    // one invoice are few and are sorted where they are shown.
    auto* invoiceTools = new GridTools(DBGrid1_, invoices_, SortInDatabase{}, invoicesPage);
    invoiceTools->enableExport(services_.prompt, QStringLiteral("发票数据"));
    addPage(DBGrid1_, invoiceTools, QStringLiteral("发票数据"));
    auto* goodsPage = new QWidget(PageControl1_);
    DBGrid2_ = grid(QStringLiteral("DBGrid2"), goodsPage);
    auto* goodsTools = new GridTools(DBGrid2_, goods_, goodsPage);
    goodsTools->enableExport(services_.prompt, QStringLiteral("商品项目"));
    addPage(DBGrid2_, goodsTools, QStringLiteral("商品项目"));
    // The pages stay disabled until a search finds invoices; showOutcome turns them on and off.
    PageControl1_->setEnabled(false);
    // Moving to the goods page loads the lines of the invoice current on the first page.
    connect(PageControl1_, &QTabWidget::currentChanged, this, &Tfrmcheck::PageControl1Change);
    connect(DBGrid1_, &QAbstractItemView::doubleClicked, this, &Tfrmcheck::DBGrid1DblClick);
    connect(DBGrid2_, &QAbstractItemView::doubleClicked, this, &Tfrmcheck::DBGrid2DblClick);
    return PageControl1_;
}

// The choice lists are read quietly: without them the search still runs over every status and operator, and a
// database that cannot be read is reported once, by the search itself, rather than twice as the window opens.
void Tfrmcheck::fillStatuses()
{
    // The first row, "全部发票", is where the query starts.
    if (auto rows = sql_.quiet().select(QStringLiteral("select billstatusname, billstatusno from td_billstatus "
                                                       "order by billstatusno"))) {
        while (rows->next())
            combillstatus_->addItem(rows->value(0).toString().trimmed(), rows->value(1));
    }
    // When no rows were read the list stays empty with no current item; its current text is then
    // empty and invoiceConditions adds no status condition.
    combillstatus_->setCurrentIndex(combillstatus_->count() > 0 ? 0 : -1);
}

void Tfrmcheck::fillOperators()
{
    // The empty entry leaves the operator out of the search.
    comkpy_->addItem(QString());
    if (auto rows =
            sql_.quiet().select(QStringLiteral("select username, userno from tb_userpassword order by userno"))) {
        while (rows->next())
            comkpy_->addItem(rows->value(0).toString().trimmed(), rows->value(1));
    }
}

// The status and operator are taken by their shown names, not the numbers stored with each item.
InvoiceSearch Tfrmcheck::search() const
{
    return {combillstatus_->currentText(), edtinvcode_->text(), edtinvno_->text(),
            comkpy_->currentText(),        dtstart_->date(),    dtend_->date()};
}

// The count comes first; if it fails, the earlier listing and its panels stay as they were. Then
// the total, and only then are the goods cleared and the new listing set.
void Tfrmcheck::BitBtn1Click()
{
    const InvoiceConditions conditions = invoiceConditions(search());
    const auto count = sql_.scalar(QStringLiteral("select count(*) from tb_bill a where ") + conditions.listing.text,
                                   conditions.listing.values);
    // An empty result means the count query failed.
    if (!count)
        return;
    const taldb::SumResult<2> total = invoiceTotal(sql_.database(), conditions);
    if (!total.value) {
        services_.prompt.error(this, kDatabaseError);
        return;
    }
    // Otherwise the goods of an invoice from an earlier search would stay on the second page.
    goods_->clear();
    const QStringList columns = {QStringLiteral("a.invcode"),   QStringLiteral("a.invno"),
                                 QStringLiteral("a.netprice"),  QStringLiteral("a.opentime"),
                                 QStringLiteral("a.watercode"), QStringLiteral("a.ordinvno")};
    // The two lists differ only in the money column, whose shown text goes through sqlMoneyText.
    QStringList shownTexts = columns;
    shownTexts[2] = sqlMoneyText(columns[2]);
    // The statement goes with its bound values and the default order of issuing time, code and
    // number; listed_ records whether the model took it.
    listed_ = invoices_->setSqlSelect(
        {QStringLiteral("select a.invcode, a.invno, a.netprice, a.opentime, a.watercode, a.ordinvno from tb_bill a "
                        "where ") +
             conditions.listing.text,
         conditions.listing.values, QStringLiteral("a.opentime, a.invcode, a.invno"), columns, shownTexts});
    // A listing the model did not take is shown as nothing found, which also disables the pages.
    showOutcome(listed_ ? count->toLongLong() : 0, total);
}

void Tfrmcheck::showOutcome(qint64 count, const taldb::SumResult<2>& total)
{
    // With nothing found, listed_ is cleared so the goods page loads nothing, and the view returns
    // to the invoice page before the pages are disabled.
    if (count == 0) {
        listed_ = false;
        PageControl1_->setCurrentIndex(0);
        PageControl1_->setEnabled(false);
        panels_[0]->setText(QStringLiteral("没有找到符合条件的发票"));
        panels_[1]->setText(QStringLiteral("发票总额为 0 元"));
        return;
    }
    PageControl1_->setEnabled(true);
    // Every successful search returns to the invoice page.
    PageControl1_->setCurrentIndex(0);
    panels_[0]->setText(QStringLiteral("共找到： %1  张发票").arg(count));
    panels_[1]->setText(QStringLiteral("发票总额为： ") + taldb::toQString(*total.value) + QStringLiteral("  元"));
    // Codes, times and anti-forgery codes are long: the columns take the width of the first rows read.
    DBGrid1_->resizeColumnsToContents();
    // Row 0 exists here because count is above zero.
    DBGrid1_->selectRow(0);
}

void Tfrmcheck::BitBtn3Click() { close(); }

// Leaving the goods page does nothing; its lines stay until the next search clears them.
void Tfrmcheck::PageControl1Change()
{
    if (PageControl1_->currentIndex() == kGoodsPage)
        showGoodsOfCurrentInvoice();
}

// On the invoice page the double click only switches tabs: the tab change loads the goods through
// PageControl1Change, so they are not loaded twice.
void Tfrmcheck::DBGrid1DblClick()
{
    if (PageControl1_->currentIndex() == kGoodsPage)
        showGoodsOfCurrentInvoice();
    else
        PageControl1_->setCurrentIndex(kGoodsPage);
}

void Tfrmcheck::DBGrid2DblClick() { PageControl1_->setCurrentIndex(kInvoicesPage); }

// Takes the current row of the invoice grid, or row 0 when none is current (row -1); the code and
// number in columns 0 and 1 pick the invoice's goods lines.
void Tfrmcheck::showGoodsOfCurrentInvoice()
{
    // Nothing to load before a listing the model took, or when it holds no rows.
    if (!listed_ || invoices_->rowCount() == 0)
        return;
    const int row = std::max(DBGrid1_->currentIndex().row(), 0);
    const QString invcode = invoices_->index(row, 0).data().toString();
    const QString invno = invoices_->index(row, 1).data().toString();
    goods_->setStatement(QStringLiteral("select invcode, invno, shopname, shopnum, shopprice, shopamount, shoptaxno "
                                        "from tb_bill_item where invcode = ? and invno = ?"),
                         {invcode, invno});
    DBGrid2_->resizeColumnsToContents();
}

} // namespace talvane
