// SPDX-License-Identifier: MIT
// A layout made in the designer's window is what talvane prints with: brevink saves it as the default layout in
// the shared database, talvane prints an invoice through its print job into the print folder, and every value is
// found in the PDF where its marker was placed; moving one marker by 10 mm moves that value and nothing else.

#include "config.h"
#include "core/ini_file.h"
#include "designer_form.h"
#include "issuing/invoice_printer.h"
#include "pdf_words.h"
#include "printing/fonts.h"
#include "printing/print_service.h"
#include "services.h"
#include "support/issued_invoice.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

using namespace talvane::fixtures;

namespace {

// The print folder's PDF printer works at 1200 pixels per inch: a layout millimetre is 48 pixels, 2.88 points.
constexpr double kPoint = 72.0 / 1200;
constexpr double kMillimetre = 48 * kPoint;

// Messages are recorded; position dialogs are answered from a queue of scripts.
class DesignerScript final : public brevink::DesignerServices {
  public:
    QStringList messages;
    std::deque<std::function<void(QDialog&)>> dialogs;

    void information(QWidget*, const QString& text) override { messages << QStringLiteral("info:") + text; }
    void error(QWidget*, const QString& text) override { messages << QStringLiteral("error:") + text; }
    bool question(QWidget*, const QString& text) override
    {
        ADD_FAILURE() << "unexpected question " << text.toStdString();
        return false;
    }
    QString saveFileName(QWidget*, const QString&, const QString&) override
    {
        ADD_FAILURE() << "unexpected file choice";
        return {};
    }
    int runDialog(QDialog& dialog) override
    {
        if (dialogs.empty()) {
            ADD_FAILURE() << "unscripted dialog " << dialog.objectName().toStdString();
            return QDialog::Rejected;
        }
        auto script = std::move(dialogs.front());
        dialogs.pop_front();
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        script(dialog);
        dialog.hide();
        return dialog.result();
    }
    std::optional<int> chooseFontSize(QWidget*, int) override
    {
        ADD_FAILURE() << "unexpected font choice";
        return std::nullopt;
    }
};

// Where each marker goes (mm) and the first word of the value it prints.
struct Place {
    const char* marker;
    int x;
    int y;
    const char* printed;
};
const Place kPlaces[] = {
    {"pnlCustomerName", 25, 15, "北京乙公司"},
    {"pnldate", 130, 15, "2024-03-05"},
    {"pnlTaxplayerNo", 25, 25, "110108000000001"},
    {"pnlWaterMarkNo", 100, 25, "9876"},
    {"pnlMachineRegNo", 25, 35, "123456789012"},
    {"pnlPrintTicktNo", 130, 35, "00000042"},
    {"pnlDetail", 10, 48, "茶叶"},
    {"pnlCapitalizationSum", 25, 70, "叁拾陆元整"},
    {"pnlTotalSum", 120, 70, "(￥)36.00"},
    {"pnlVoiceHumanName", 25, 80, "张三"},
    {"pnlGatheringHumanName", 100, 80, "张三"},
    {"pnlname", 25, 88, "深圳市甲乙丙丁商贸有限责任公司分"},
};

class PrintEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override
    {
        talvane::installFontSubstitutions();
        const QString path = createSqliteDatabase(dir_);
        // brevink finds the database through its own Config.ini, talvane through config.ini.
        QFile ini(brevink::configIniPath(dir_.path()));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[库房管理系统]\n系统配置=%1\n").arg(sqliteConnectionString(path)).toUtf8());
        ini.close();
        ASSERT_EQ(brevink::openDesignerDatabase(brevink::storedConnectionString(dir_.path())), std::nullopt);
        ASSERT_EQ(t_.data.open(sqliteConnectionString(path)), std::nullopt);
        ASSERT_TRUE(talvane::IniFile(talvane::configIniPath(dir_.path()))
                        .write(QString::fromUtf8(talvane::kPrintSection), QString::fromUtf8(talvane::kPrintFolderKey),
                               QStringLiteral("打印输出")));
        QSqlQuery q(t_.data.database());
        ASSERT_TRUE(q.exec(QStringLiteral(
            "insert into tb_identinfo (taxreg, corpname, machineno) values ('110108000000001', '北京甲公司', '')")));
    }
    void TearDown() override
    {
        designer_.reset();
        QSqlDatabase::removeDatabase(QString::fromLatin1(brevink::kConnectionName));
    }

    brevink::TFrmSeting& openDesigner()
    {
        designer_ = std::make_unique<brevink::TFrmSeting>(
            script_, QSqlDatabase::database(QString::fromLatin1(brevink::kConnectionName)));
        designer_->show();
        QApplication::setActiveWindow(designer_.get());
        return *designer_;
    }

    brevink::LayoutMarker& marker(const char* name)
    {
        brevink::LayoutMarker* m = designer_->marker(QString::fromLatin1(name));
        EXPECT_NE(m, nullptr) << name;
        return *m;
    }

    // Types the position into the marker's position dialog, opened by a right click as the operator does.
    void placeMarker(const Place& place)
    {
        script_.dialogs.push_back([&](QDialog& d) {
            WindowDriver dialog(d);
            dialog.find<QLineEdit>(QStringLiteral("edtX"))->setText(QString::number(place.x));
            dialog.find<QLineEdit>(QStringLiteral("edtY"))->setText(QString::number(place.y));
            dialog.press(QStringLiteral("btnOK"));
        });
        QTest::mouseClick(&marker(place.marker), Qt::RightButton, Qt::NoModifier, {3, 3});
        EXPECT_EQ(marker(place.marker).pos(), QPoint(place.x * 3, place.y * 2)) << place.marker;
    }

    void save()
    {
        script_.messages.clear();
        WindowDriver(*designer_).press(QStringLiteral("btnOK"));
        EXPECT_EQ(script_.messages, QStringList{QStringLiteral("info:\n设置发票格式成功!")});
        EXPECT_FALSE(designer_->isVisible());
    }

    QStringList pdfs() const
    {
        QStringList out;
        for (QDirIterator it(dir_.path(), {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            out << it.next();
        out.sort();
        return out;
    }

    // talvane prints the invoice; the words of the one new PDF.
    QList<pdfwords::Word> print()
    {
        const QStringList before = pdfs();
        EXPECT_TRUE(PrintInvoice(t_.services, t_.session, nullptr, issuedInvoice()))
            << t_.prompt.messages.join(u'\n').toStdString();
        QStringList added = pdfs();
        for (const QString& old : before)
            added.removeOne(old);
        EXPECT_EQ(added.size(), 1);
        return added.size() == 1 ? pdfwords::words(added.first()) : QList<pdfwords::Word>{};
    }

    // Some word with the text begins at the layout position (the same tolerance as the print job's own tests:
    // a word's box top is the font's ascent above the line's top).
    static bool printedAt(const QList<pdfwords::Word>& words, const char* text, int x, int y)
    {
        const QString wanted = pdfwords::comparable(QString::fromUtf8(text));
        for (const pdfwords::Word& w : words) {
            if (w.text == wanted && std::abs(w.xMin - x * kMillimetre) < 0.3 &&
                std::abs(w.yMin - y * kMillimetre) < 1.5)
                return true;
        }
        return false;
    }

    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    DesignerScript script_;
    std::unique_ptr<brevink::TFrmSeting> designer_;
};

TEST_F(PrintEndToEnd, TheDesignersDefaultLayoutPlacesEveryPrintedValueAndAMovedMarkerMovesOnlyItsValue)
{
    // No layout yet: talvane refuses to print.
    EXPECT_FALSE(PrintInvoice(t_.services, t_.session, nullptr, issuedInvoice()));
    t_.prompt.clear();

    openDesigner();
    WindowDriver d(*designer_);
    d.find<QComboBox>(QStringLiteral("cbInvoiceName"))->setEditText(QStringLiteral("卷式发票"));
    for (const Place& place : kPlaces)
        placeMarker(place);
    d.find<QLineEdit>(QStringLiteral("edtDetailWidth"))->setText(QStringLiteral("150"));
    d.find<QLineEdit>(QStringLiteral("edtDetailHeight"))->setText(QStringLiteral("24"));
    d.find<QCheckBox>(QStringLiteral("chkDefault"))->setChecked(true);
    save();

    const QList<pdfwords::Word> first = print();
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
    for (const Place& place : kPlaces)
        EXPECT_TRUE(printedAt(first, place.printed, place.x, place.y))
            << place.marker << ": " << place.printed << " not at " << place.x << "," << place.y << " mm";
    // The item line's amount (which pdftotext splits at the point) and the second line of the payee sit on the rows
    // their markers start.
    EXPECT_NEAR(pdfwords::find(first, QStringLiteral("16.")).yMin, pdfwords::find(first, QStringLiteral("茶叶")).yMin,
                0.1);
    EXPECT_NEAR(pdfwords::find(first, QStringLiteral("店")).xMin, 25 * kMillimetre, 0.3);

    // The designer opens on the saved layout, still the default; the lower-case total goes 10 mm to the right
    // with the arrow key, a millimetre a press.
    openDesigner();
    ASSERT_EQ(WindowDriver(*designer_).text(QStringLiteral("cbInvoiceName")), QStringLiteral("卷式发票"));
    ASSERT_TRUE(WindowDriver(*designer_).find<QCheckBox>(QStringLiteral("chkDefault"))->isChecked());
    brevink::LayoutMarker& total = marker("pnlTotalSum");
    ASSERT_EQ(total.pos(), QPoint(120 * 3, 70 * 2));
    QTest::mouseClick(&total, Qt::LeftButton, Qt::NoModifier, {3, 3});
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(&total, Qt::Key_Right);
    ASSERT_EQ(total.pos(), QPoint(130 * 3, 70 * 2));
    save();

    const QList<pdfwords::Word> second = print();
    ASSERT_EQ(second.size(), first.size());
    ASSERT_GT(first.size(), 12);
    const QString moved = pdfwords::comparable(QStringLiteral("(￥)36.00"));
    int movedWords = 0;
    for (qsizetype i = 0; i < first.size(); ++i) {
        ASSERT_EQ(second[i].text, first[i].text);
        const double dx = second[i].xMin - first[i].xMin;
        EXPECT_NEAR(second[i].yMin, first[i].yMin, 0.01) << first[i].text.toStdString();
        if (first[i].text == moved) {
            ++movedWords;
            EXPECT_NEAR(dx, 10 * kMillimetre, 0.01);
        } else {
            EXPECT_NEAR(dx, 0, 0.01) << first[i].text.toStdString();
        }
    }
    EXPECT_EQ(movedWords, 1);
}

} // namespace
