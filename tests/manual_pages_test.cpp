// SPDX-License-Identifier: MIT
// The manual pages as man shows them: the JSON shapes keep their quotes, and
// both pages carry the same date and version, those of the release.
#include <QDate>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString Source(const char* path)
{
    QFile file(QStringLiteral(SOURCE_FOLDER "/") + QLatin1String(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

// The page as man formats it, on lines too long to break or hyphenate.
QString Shown(const char* page)
{
    QProcess man;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANWIDTH", "1000");
    environment.insert("LC_ALL", "C.UTF-8");
    man.setProcessEnvironment(environment);
    man.start("man", {"-P", "cat", "-l", QStringLiteral(SOURCE_FOLDER "/") + QLatin1String(page)});
    EXPECT_TRUE(man.waitForFinished()) << page;
    return QString::fromUtf8(man.readAllStandardOutput());
}

} // namespace

TEST(ManualPages, ShowTheJsonShapesWithTheirQuotes)
{
    const QString shown = Shown("man/prism-batch.1");
    ASSERT_FALSE(shown.isEmpty());
    for (const char* shape : {R"({"file": NAME})", R"("outputs": FOLDER)", R"({"file": NAME, "error": MESSAGE})"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(shape))) << shape;
}

TEST(ManualPages, CarryTheDateAndVersionOfTheRelease)
{
    // .TH NAME SECTION "DATE" "SOURCE" "MANUAL"
    const QRegularExpression title(QStringLiteral("^\\.TH \\S+ 1 \"([^\"]+)\" \"([^\"]+)\""),
                                   QRegularExpression::MultilineOption);
    const QRegularExpressionMatch window = title.match(Source("man/prism.1"));
    const QRegularExpressionMatch batch = title.match(Source("man/prism-batch.1"));
    ASSERT_TRUE(window.hasMatch());
    ASSERT_TRUE(batch.hasMatch());
    EXPECT_EQ(window.captured(1), batch.captured(1)) << "the same date";
    EXPECT_EQ(window.captured(2), QStringLiteral("Prism " PRISM_VERSION));
    EXPECT_EQ(batch.captured(2), QStringLiteral("Prism " PRISM_VERSION));

    // The month of the release the changelog signs.
    const QRegularExpressionMatch signedOn =
        QRegularExpression(QStringLiteral("^ -- .*  \\w+, (\\d+ \\w+ \\d+) "), QRegularExpression::MultilineOption)
            .match(Source("data/debian/changelog.in"));
    ASSERT_TRUE(signedOn.hasMatch());
    const QDate released = QLocale::c().toDate(signedOn.captured(1), QStringLiteral("d MMM yyyy"));
    ASSERT_TRUE(released.isValid()) << signedOn.captured(1).toStdString();
    EXPECT_EQ(window.captured(1), QLocale::c().toString(released, QStringLiteral("MMMM yyyy")));
}
