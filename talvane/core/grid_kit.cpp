// SPDX-License-Identifier: MIT
#include "grid_kit.h"

#include "decimal.h"
#include "grid_export.h"
#include "prompt_service.h"
#include "query_grid_model.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItem>
#include <QTableView>

namespace talvane {

// The longest format is tried first, and each format compares only that many leading characters,
// so trailing text such as fractions is ignored. Example: a 16-character "yyyy-MM-dd HH:mm" text
// skips the 19-character format and matches the second. A 14-character text "yyyy-MM-dd abc" skips
// two formats and matches the date alone.
QDateTime gridDateTime(const QString& text)
{
    const QString t = text.trimmed();
    for (const QString& format :
         {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-dd")}) {
        if (t.size() < format.size())
            continue;
        const QDateTime at = QDateTime::fromString(t.left(format.size()), format);
        if (at.isValid())
            return at;
    }
    return {};
}

// The decimals argument only has to lie in 0 to 6; the key itself does not depend on it. This lets
// "12.5" and "12.50" get the same key. An out-of-range decimals or an unparsable text gives none.
std::optional<qint64> gridDecimalKey(const QString& text, int decimals)
{
    // Parsed at the widest scale shown, so that every column compares alike.
    const auto value = taldb::Decimal<6>::parse(text.trimmed().toStdString());
    if (!value || decimals < 0 || decimals > 6)
        return std::nullopt;
    return value->minorUnits();
}

// Each fetchMore reads one more batch, so the loop runs until the model reports nothing left or
// stalls.
void fetchAllRows(QAbstractItemModel& model)
{
    // A query model without a query answers that it can fetch more and then fetches nothing: stop when a fetch
    // adds no row.
    while (model.canFetchMore(QModelIndex())) {
        const int before = model.rowCount();
        model.fetchMore(QModelIndex());
        if (model.rowCount() == before)
            break;
    }
}

// Each of the three kinds sets GridSortRole, so a later call never leaves a stale key behind. An
// unparsable decimal gets a null key, which lessThan places first with empty cells.
void setGridRoles(QStandardItem& item, GridKind kind, int decimals)
{
    item.setData(static_cast<int>(kind), GridKindRole);
    switch (kind) {
    case GridKind::Decimal:
        item.setData(decimals, GridDecimalsRole);
        if (const auto key = gridDecimalKey(item.text(), decimals))
            item.setData(*key, GridSortRole);
        else
            item.setData(QVariant(), GridSortRole);
        break;
    case GridKind::Date:
        item.setData(gridDateTime(item.text()), GridSortRole);
        break;
    case GridKind::Text:
        item.setData(item.text(), GridSortRole);
        break;
    }
}

// Filter column -1 means all columns, although filterAcceptsRow walks the columns itself.
GridFilterProxy::GridFilterProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(GridSortRole);
    setFilterKeyColumn(-1);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Chinese names sort in the locale's order (pinyin under the Chinese locale the program starts with).
    setSortLocaleAware(true);
}

// A fixed string escapes regular-expression characters, so a typed "(" matches literally. An empty
// or all-space text clears the filter.
void GridFilterProxy::setFilterText(const QString& text) { setFilterFixedString(text.trimmed()); }

// Skips invalidateFilter, which re-tests every row, when the hidden columns have not changed. It
// is called on each keystroke.
void GridFilterProxy::setUnfilteredColumns(const QList<int>& columns)
{
    if (columns == unfiltered_)
        return;
    unfiltered_ = columns;
    invalidateFilter();
}

// Tests filterRole, the display text by default, rather than the sort key, so the operator matches
// what is shown. An empty pattern accepts every row.
bool GridFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QRegularExpression filter = filterRegularExpression();
    if (filter.pattern().isEmpty())
        return true;
    const QAbstractItemModel* model = sourceModel();
    for (int column = 0; column < model->columnCount(sourceParent); ++column) {
        if (!unfiltered_.contains(column) &&
            model->index(sourceRow, column, sourceParent).data(filterRole()).toString().contains(filter))
            return true;
    }
    return false;
}

// The section here is the proxy's row, so after sorting or filtering the rows still read 1, 2, 3
// from the top.
QVariant GridFilterProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

// The role is chosen from the left cell alone. Two empty cells compare as equal, and an empty left
// cell is less only than a filled right one. Values that cannot be ordered are never Less.
bool GridFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // A model that knows nothing of the grid roles (a plain list of texts) sorts by its shown text.
    const int role = left.data(GridKindRole).isValid() ? int(GridSortRole) : int(Qt::DisplayRole);
    const QVariant a = left.data(role);
    const QVariant b = right.data(role);
    // Empty cells come first, as the smallest values.
    if (!a.isValid() || !b.isValid() || a.isNull() || b.isNull())
        return (!a.isValid() || a.isNull()) && b.isValid() && !b.isNull();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString().localeAwareCompare(b.toString()) < 0;
    return QVariant::compare(a, b) == QPartialOrdering::Less;
}

// Reset is connected before the first read so later resets are read whole as well. build() must
// precede the filter connection, since it creates filter_. Hidden columns are taken again on each
// change because columns may be hidden after construction.
GridTools::GridTools(QTableView* view, QAbstractItemModel* model, QWidget* parent) : QWidget(parent), view_(view)
{
    proxy_ = new GridFilterProxy(this);
    proxy_->setSourceModel(model);
    view_->setModel(proxy_);
    // Sorting and filtering see only the rows read: a small grid is read whole as soon as it is filled.
    const auto readAll = [model] { fetchAllRows(*model); };
    connect(model, &QAbstractItemModel::modelReset, this, readAll);
    readAll();
    build();
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        proxy_->setUnfilteredColumns(hiddenColumns());
        proxy_->setFilterText(text);
    });
}

// proxy_ stays null here, so sourceRow passes view rows through unchanged. The filter is only sent
// when Enter or focus loss ends editing and the trimmed text differs from the model's, so no
// identical select runs again.
GridTools::GridTools(QTableView* view, QueryGridModel* sqlModel, SortInDatabase, QWidget* parent)
    : QWidget(parent), view_(view), sqlModel_(sqlModel)
{
    view_->setModel(sqlModel_);
    build();
    // Each change runs the select again: wait for a pause in the typing.
    connect(filter_, &QLineEdit::editingFinished, this, [this] {
        if (filter_->text().trimmed() != sqlModel_->filterText())
            sqlModel_->setFilterText(filter_->text());
    });
}

// Object names are derived from the view's name so that the tools of each grid are told apart.
void GridTools::build()
{
    setObjectName(view_->objectName() + QStringLiteral("_tools"));
    filter_ = new QLineEdit(this);
    filter_->setObjectName(view_->objectName() + QStringLiteral("_filter"));
    filter_->setPlaceholderText(QStringLiteral("输入任意列中的文字"));
    filter_->setClearButtonEnabled(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("筛选："), this);
    label->setBuddy(filter_);
    layout->addWidget(label);
    layout->addWidget(filter_, 1);
    layout->addStretch(1);
    // No column is chosen at first: the rows keep the order of their select.
    view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view_->horizontalHeader()->setSortIndicatorShown(true);
    view_->setSortingEnabled(true);
}

// Calling this again updates the prompt and sheet title but adds no second button. The button goes
// into build()'s layout after the stretch, at the right.
void GridTools::enableExport(PromptService& prompt, const QString& sheetTitle)
{
    prompt_ = &prompt;
    sheetTitle_ = sheetTitle;
    if (export_)
        return;
    export_ = new QPushButton(QStringLiteral("导出…"), this);
    export_->setObjectName(view_->objectName() + QStringLiteral("_export"));
    layout()->addWidget(export_);
    connect(export_, &QPushButton::clicked, this, &GridTools::exportClick);
}

// Without a proxy (the SQL mode), view rows are already model rows.
int GridTools::sourceRow(int viewRow) const
{
    if (viewRow < 0)
        return -1;
    if (!proxy_)
        return viewRow;
    return proxy_->mapToSource(proxy_->index(viewRow, 0)).row();
}

// Visual order is used so the export follows columns the operator has dragged. The logical indices
// are returned for model access.
QList<int> GridTools::shownColumns() const
{
    QList<int> columns;
    const QHeaderView* header = view_->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns << logical;
    }
    return columns;
}

QList<int> GridTools::hiddenColumns() const
{
    QList<int> columns;
    const QHeaderView* header = view_->horizontalHeader();
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical))
            columns << logical;
    }
    return columns;
}

// view_->model() is the proxy or the SQL model, so the file holds only filtered rows, in their
// sorted order.
QString GridTools::exportTo(const QString& path)
{
    QAbstractItemModel* shown = view_->model();
    return shown ? exportGrid(*shown, shownColumns(), path, sheetTitle_) : QStringLiteral("没有可导出的数据");
}

// prompt_ is set before this is connected, in enableExport. A cancelled dialog gives an empty
// path. A path without a known suffix gets ".xlsx", e.g. "stock" becomes "stock.xlsx" and
// "stock.txt" becomes "stock.txt.xlsx".
void GridTools::exportClick()
{
    QString path = prompt_->saveFileName(window(), QStringLiteral("导出"),
                                         QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    if (const QString suffix = QFileInfo(path).suffix().toLower(); suffix != u"xlsx" && suffix != u"csv")
        path += QStringLiteral(".xlsx");
    if (const QString failure = exportTo(path); !failure.isEmpty())
        prompt_->error(window(), failure);
    else
        prompt_->information(window(), QStringLiteral("已导出到 %1").arg(QDir::toNativeSeparators(path)));
}

} // namespace talvane
