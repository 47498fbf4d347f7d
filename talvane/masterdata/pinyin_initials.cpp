// SPDX-License-Identifier: MIT
#include "pinyin_initials.h"

#include <QStringList>
#include <memory>
#include <unicode/translit.h>
#include <unicode/uscript.h>

namespace talvane {

namespace {

// ICU's Han-Latin table knows every CJK ideograph, not only the 3755 that GB2312 orders by pinyin, and reads a
// whole name at once, so that a character with two readings takes the one its neighbours call for (重庆: chong).
// Made once: building the transliterator loads its rules.
const icu::Transliterator* hanToLatin()
{
    static const std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    return transliterator.get();
}

bool isHan(char32_t codePoint)
{
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(codePoint), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

QString pinyinOf(const QString& han)
{
    const icu::Transliterator* t = hanToLatin();
    if (!t)
        return {};
    icu::UnicodeString text(reinterpret_cast<const UChar*>(han.utf16()), static_cast<int32_t>(han.size()));
    t->transliterate(text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QChar initialOf(const QString& syllable)
{
    return !syllable.isEmpty() && syllable.front().isLetter() && syllable.front().unicode() < 0x80
               ? syllable.front().toUpper()
               : QChar();
}

// The initials of a run of Chinese characters, one per character; a character without a reading stays as it is.
QString initialsOfRun(const QList<QString>& characters)
{
    const QStringList syllables = pinyinOf(characters.join(QString())).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString code;
    if (syllables.size() == characters.size()) {
        for (qsizetype i = 0; i < characters.size(); ++i) {
            const QChar initial = initialOf(syllables[i]);
            code += initial.isNull() ? characters[i] : QString(initial);
        }
        return code;
    }
    // The table joined or split syllables: read the characters one by one instead.
    for (const QString& character : characters) {
        const QChar initial = initialOf(pinyinOf(character).trimmed());
        code += initial.isNull() ? character : QString(initial);
    }
    return code;
}

} // namespace

QString ShortCodeFromName(const QString& name)
{
    QString code;
    QList<QString> run;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const qsizetype n = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QString character = name.mid(i, n);
        i += n - 1;
        if (isHan(character.toUcs4().value(0))) {
            run << character;
            continue;
        }
        if (!run.isEmpty()) {
            code += initialsOfRun(run);
            run.clear();
        }
        code += character.toUpper();
    }
    if (!run.isEmpty())
        code += initialsOfRun(run);
    return code;
}

} // namespace talvane
