// SPDX-License-Identifier: MIT
#include <QFont>
#include <QGuiApplication>
#include <gtest/gtest.h>

// Fonts and painting need a GUI application; the SQL drivers are found through it too.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The programs map the Windows face 宋体 onto an installed CJK face at start; so do the tests, so that Latin
    // and Chinese glyphs of a printed line come from one face, as they do on paper.
    QFont::insertSubstitutions(
        QStringLiteral("宋体"),
        {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
