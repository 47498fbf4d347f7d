// SPDX-License-Identifier: MIT
#include "headoffice_form.h"

#include "chain_reports.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/query_grid_model.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

namespace talvane {

namespace {

// The first entry of the shop choice. FindClick treats index 0 as "no filter", so this caption is
// never sent as a shop name.
const QString kAllShops = QStringLiteral("全部门店");

GridColumn amount(const QString& caption, const QString& table, const QString& column)
{
    return GridColumn::decimal(caption, table, column);
}

// An amount in fen as yuan with two decimals, exactly.
QString fenText(qint64 fen)
{
    // Working on the absolute value keeps / and % non-negative. For example, -1205 gives "-12.05"
    // and 7 gives "0.07".
    const qint64 whole = fen < 0 ? -fen : fen;
    return QStringLiteral("%1%2.%3")
        .arg(fen < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

// Members are initialized in their declaration order in the header. sql_ is declared first, so it
// exists before the three models that are built on it.
HeadOfficeForm::HeadOfficeForm(const QSqlDatabase& db, PromptService& prompt, QWidget* parent)
    : QWidget(parent), sql_(db, prompt, this), prompt_(prompt), first_(new QDateEdit(this)), last_(new QDateEdit(this)),
      shop_(new QComboBox(this)), find_(new QPushButton(QStringLiteral("查找"), this)),
      print_(new QPushButton(QStringLiteral("打印"), this)), pages_(new QTabWidget(this)),
      perDay_(new QueryGridModel(
          sql_,
          {GridColumn::text(QStringLiteral("门店")), GridColumn::date(QStringLiteral("日期")),
           GridColumn::text(QStringLiteral("商品行数")),
           amount(QStringLiteral("销售金额"), QStringLiteral("tb_bill_shop"), QStringLiteral("shopamount"))},
          this)),
      perTaxItem_(new QueryGridModel(
          sql_,
          {GridColumn::text(QStringLiteral("门店")), GridColumn::text(QStringLiteral("税目")),
           GridColumn::text(QStringLiteral("商品行数")),
           amount(QStringLiteral("销售金额"), QStringLiteral("tb_bill_shop"), QStringLiteral("shopamount"))},
          this)),
      invoices_(new QueryGridModel(
          sql_,
          {GridColumn::text(QStringLiteral("门店")), GridColumn::text(QStringLiteral("机器编号")),
           GridColumn::text(QStringLiteral("发票代码")), GridColumn::text(QStringLiteral("发票号码")),
           GridColumn::date(QStringLiteral("开票时间")), GridColumn::text(QStringLiteral("状态")),
           GridColumn::text(QStringLiteral("付款单位")),
           amount(QStringLiteral("金额"), QStringLiteral("tb_bill"), QStringLiteral("netprice"))},
          this)),
      status_(new QLabel(this))
{
    setObjectName(QStringLiteral("HeadOfficeForm"));
    setWindowTitle(QStringLiteral("总部报表"));
    first_->setObjectName(QStringLiteral("DateTimePicker1"));
    last_->setObjectName(QStringLiteral("DateTimePicker2"));
    shop_->setObjectName(QStringLiteral("ComboBox1"));
    find_->setObjectName(QStringLiteral("BitBtn1"));
    print_->setObjectName(QStringLiteral("BitBtn2"));
    for (QDateEdit* edit : {first_, last_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setDate(QDate::currentDate());
    }
    // The start date is the first of the current month: on day 17 this adds -16 days.
    first_->setDate(QDate::currentDate().addDays(1 - QDate::currentDate().day()));
    shop_->setMinimumContentsLength(12);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("从"), this));
    bar->addWidget(first_);
    bar->addWidget(new QLabel(QStringLiteral("到"), this));
    bar->addWidget(last_);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("门店"), this));
    bar->addWidget(shop_);
    bar->addStretch();
    bar->addWidget(find_);
    bar->addWidget(print_);
    // The pages are added in this order, which is also their tab order; pageHtml prints whichever
    // tab is current.
    addPage(QStringLiteral("门店日销售"), perDay_);
    addPage(QStringLiteral("税目销售"), perTaxItem_);
    addPage(QStringLiteral("发票查询"), invoices_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(pages_, 1);
    layout->addWidget(status_);
    // Printing stays off until a search has set all three statements.
    print_->setEnabled(false);
    connect(find_, &QPushButton::clicked, this, &HeadOfficeForm::FindClick);
    connect(print_, &QPushButton::clicked, this, &HeadOfficeForm::PrintClick);
    resize(1040, 600);
}

// The view is a child of its page widget. FindClick (findChildren) and pageHtml (findChild) locate
// it that way, so the returned pointer is not needed.
QTableView* HeadOfficeForm::addPage(const QString& title, QueryGridModel* model)
{
    auto* page = new QWidget(pages_);
    auto* view = new QTableView(page);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->horizontalHeader()->setStretchLastSection(true);
    auto* tools = new GridTools(view, model, page);
    tools->enableExport(prompt_, title);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tools);
    layout->addWidget(view, 1);
    pages_->addTab(page, title);
    return view;
}

void HeadOfficeForm::loadShops()
{
    // The list is cleared before it is refilled, so calling this again does not duplicate shops,
    // and "全部门店" is always at index 0.
    shop_->clear();
    shop_->addItem(kAllShops);
    // If the select fails, only the all-shops entry remains.
    if (auto rows = sql_.select(QStringLiteral("select shop from tb_chain_shop order by shop"))) {
        while (rows->next())
            shop_->addItem(rows->value(0).toString());
    }
}

void HeadOfficeForm::setPeriod(QDate first, QDate last)
{
    first_->setDate(first);
    last_->setDate(last);
}

void HeadOfficeForm::FindClick()
{
    // A reversed period is refused before any query runs, and the grids keep their previous rows.
    if (first_->date() > last_->date()) {
        prompt_.warning(this, QStringLiteral("开始日期不能晚于结束日期！"));
        return;
    }
    // Index 0, or -1 for an empty combo box, means all shops, which is passed on as an empty
    // string.
    const QString shop = shop_->currentIndex() <= 0 ? QString() : shop_->currentText();
    // One shop narrows the rows of the two sales pages as the invoice query does.
    auto narrowed = [&shop](taldb::chain::ReportStatement st) {
        if (shop.isEmpty())
            return st;
        // The report is wrapped as a subquery, so the shop filter applies whatever conditions the
        // report has. The shop is bound last, matching the order of the ? after the report's own
        // placeholders.
        st.text = QStringLiteral("select * from (%1) r where shop = ?").arg(st.text);
        st.values << shop;
        return st;
    };
    const auto perDay = narrowed(taldb::chain::salesPerShopDay(first_->date(), last_->date()));
    const auto perTaxItem = narrowed(taldb::chain::salesPerTaxItem(first_->date(), last_->date()));
    const auto invoices = taldb::chain::invoicesAcrossShops(first_->date(), last_->date(), shop);
    // && stops at the first statement that cannot be set, so the models after it are not given the
    // new statements.
    const bool ok = perDay_->setStatement(perDay.text, perDay.values) &&
                    perTaxItem_->setStatement(perTaxItem.text, perTaxItem.values) &&
                    invoices_->setStatement(invoices.text, invoices.values);
    // Every row is fetched, so invoices_->rowCount() below counts all invoices rather than only a
    // first batch.
    for (QueryGridModel* model : {perDay_, perTaxItem_, invoices_})
        fetchAllRows(*model);
    // Codes, times and names whole, each row one line high.
    for (QTableView* view : pages_->findChildren<QTableView*>()) {
        view->resizeColumnsToContents();
        view->resizeRowsToContents();
    }
    // Printing is enabled only when all three statements were accepted.
    print_->setEnabled(ok);
    // The total sums the per-day query, which is already narrowed to the chosen shop, with the
    // same bound values.
    const auto total =
        sql_.scalar(QStringLiteral("select coalesce(sum(shopamount), 0) from (%1) t").arg(perDay.text), perDay.values);
    // The status line is left empty if a statement failed or the total query returned no value.
    status_->setText(ok && total ? QStringLiteral("发票：%1 张    销售金额合计：%2")
                                       .arg(invoices_->rowCount())
                                       .arg(fenText(total->toLongLong()))
                                 : QString());
}

QString HeadOfficeForm::pageHtml() const
{
    // Each page built by addPage holds exactly one table view, so findChild finds it.
    const auto* view = pages_->currentWidget()->findChild<QTableView*>();
    const QAbstractItemModel* model = view->model();
    QString html =
        QStringLiteral("<h3>%1 %2</h3><p>%3 — %4　%5</p><table border=1 cellspacing=0 cellpadding=3><tr>")
            .arg(windowTitle(), pages_->tabText(pages_->currentIndex()), first_->date().toString(Qt::ISODate),
                 last_->date().toString(Qt::ISODate), shop_->currentText().toHtmlEscaped());
    for (int c = 0; c < model->columnCount(); ++c)
        html += QStringLiteral("<th>%1</th>").arg(model->headerData(c, Qt::Horizontal).toString().toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (int r = 0; r < model->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < model->columnCount(); ++c)
            html += QStringLiteral("<td>%1</td>").arg(model->index(r, c).data().toString().toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    // The status text is added under the table, so the printout carries the invoice count and the
    // sales total.
    return html + QStringLiteral("</table><p>%1</p>").arg(status_->text().toHtmlEscaped());
}

void HeadOfficeForm::PrintClick()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // If the print dialog is cancelled, nothing is printed.
    if (dialog.exec() != QDialog::Accepted)
        return;
    QTextDocument document;
    // QTextDocument lays the HTML table out across the printer's pages.
    document.setHtml(pageHtml());
    document.print(&printer);
}

} // namespace talvane
