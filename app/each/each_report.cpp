// SPDX-License-Identifier: MIT
#include "app/each/each_report.h"

#include "app/batch/json_line.h"
#include "app/batch/report_images.h"
#include "app/each/line_file.h"

#include "platform/graphics/exceptions.h"
#include "platform/graphics/file_system.h"
#include "platform/graphics/file_writing.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>

namespace {

// Turns the results of a run's pictures into a folder of HTML pages, a CSV file and a JSON line
// per picture. Begin() replays the rows an earlier run left, then Add() makes a row from each new
// result and writes its JSON line; both hand the row to Place(), which writes the CSV line, counts
// the totals and collects rows into pages. A later page is written when the row after it arrives,
// but the first is held until Finish(), since it shows the totals and links to every page. Picture
// indexes must come in turn from 0, because page numbers and image names are computed from them.
constexpr const char* kChannelNames[] = {"red", "green", "blue"};

// A share of the pixels at a clipped level above which a picture counts as
// clipped there, and the mean level below which it counts as dark.
constexpr double kClippedShare = 0.01;
constexpr double kDarkMean = 64.0;

// The shares are fractions from 0 to 1, not percentages; WritePage() multiplies them by 100 for
// display. A failed picture keeps the zeros given here.
struct ChannelRow {
    double mean = 0, sd = 0, at0 = 0, at255 = 0; // the shares at 0 and 255
    int min = 0, max = 0, median = 0;
};

// Pages count from 0 in the code but from 1 in names: page 1 is "page-0002.html". The padding to
// four digits keeps the files in order when listed by name.
QString PageName(size_t page)
{
    return page == 0 ? QStringLiteral("index.html")
                     : QStringLiteral("page-%1.html").arg(page + 1, 4, 10, QLatin1Char('0'));
}

// Holds the images of one page of the report. Its number counts from 0, unlike that in the page's
// file name: picture index 1000 goes to "images/0001" while its row is in "page-0002.html".
QString ImageFolderOf(size_t index)
{
    return QStringLiteral("images/%1").arg(index / kReportPageSize, 4, 10, QLatin1Char('0'));
}

// The file number counts from 1 over the whole run, so it equals the "#" column: index 1000 gives
// "images/0001/000001001". A resumed run finds its images by this name, so changing the scheme
// makes Resumable() miss those already written.
QString ImageBase(size_t index)
{
    return QStringLiteral("%1/%2").arg(ImageFolderOf(index)).arg(index + 1, 9, 10, QLatin1Char('0'));
}

// Relative to the report's folder, with forward slashes, so that it serves directly as an image
// source in the pages, which lie in that folder.
QString ImageName(size_t index, const char* what)
{
    return ImageBase(index) + QLatin1Char('-') + QLatin1String(what) + QStringLiteral(".png");
}

// Quotes a field only when a comma, a quote or a line break in it would upset the columns, and
// doubles the quotes inside: a"b becomes "a""b".
QByteArray CsvField(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    return '"' + bytes.replace('"', "\"\"") + '"';
}

// Escapes double quotes as well as angle brackets and ampersands, so the result can stand in a
// double-quoted attribute, as the error does in the title of the "failed" flag.
QString Html(const QString& text)
{
    return text.toHtmlEscaped();
}

// Fixed notation, never an exponent: 0.5 gives "0.5000" with the default four digits.
QString Number(double value, int digits = 4)
{
    return QString::number(value, 'f', digits);
}

} // namespace

// What the report keeps of one picture. An empty `error` is what marks success throughout, so a
// failed row must carry a text that is not empty.
struct EachReport::Row {
    QString file;
    QString error; // empty when the picture succeeded
    int width = 0, height = 0, warnings = 0;
    QString format;
    bool complete = true;
    std::array<ChannelRow, 3> channels;
    bool hasImages = false;

    // One channel over the limit is enough, and a share of exactly 0.01 does not count. A failed
    // row has shares of 0 and so is never clipped.
    bool ClipsShadows() const
    {
        return std::any_of(channels.begin(), channels.end(), [](const ChannelRow& c) { return c.at0 > kClippedShare; });
    }
    bool ClipsHighlights() const
    {
        return std::any_of(channels.begin(), channels.end(),
                           [](const ChannelRow& c) { return c.at255 > kClippedShare; });
    }
    // The plain average of the channels, without weights for brightness: means of 50, 60 and 70
    // give 60, which Dark() counts as dark.
    double Mean() const { return (channels[0].mean + channels[1].mean + channels[2].mean) / 3; }
    // The test of `error` is needed because a failed row's means are 0 and would otherwise pass
    // for a dark picture.
    bool Dark() const { return error.isEmpty() && Mean() < kDarkMean; }
};

// Opens summary.csv for writing but gives rows_ only its name: Resumable() still has to read the
// earlier rows, and Begin() decides whether they are kept.
EachReport::EachReport(const QString& folder) : folder_(folder)
{
    if (!QDir().mkpath(folder_ + QStringLiteral("/images")))
        throw Exception(QStringLiteral("Cannot make the report's folder \"%1\".").arg(folder_));
    // Streamed as the rows come, so that they are not held; committed whole at the end.
    summary_ = std::make_unique<QSaveFile>(QDir(folder_).filePath(QStringLiteral("summary.csv")));
    // QSaveFile writes to a temporary file until commit(), so a summary.csv from an earlier run
    // stays in place unless Finish() is reached.
    if (!summary_->open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot write \"%1\": %2.").arg(summary_->fileName(), summary_->errorString()));
    // Makes 28 columns: 6 here, 7 for each of the 3 channels, and the error. CsvOf() must write
    // its fields in the same order and number.
    QByteArray header = "file,width,height,format,complete,warnings";
    for (const char* channel : kChannelNames)
        for (const char* figure : {"mean", "sd", "min", "max", "median", "share_at_0", "share_at_255"})
            header += QByteArray(",") + channel + '_' + figure;
    summary_->write(header + ",error\n");
    rows_.setFileName(QDir(folder_).filePath(QStringLiteral("rows.jsonl")));
}

// Defined here, where Row is complete: the header only declares it, and destroying the vectors of
// rows needs its full definition.
EachReport::~EachReport() = default;

namespace {

// The row of a picture from its result.
EachReport::Row RowOf(const QString& file, const PictureJobResult& result);

// rows.jsonl: a line a row, the file first as in the lines of the run, then
// the row's figures as read from the stats fields (numbers written so that
// they read back as the same doubles).
QByteArray RowLine(const EachReport::Row& row);
// Gives nullopt when the line is cut, belongs to another file or lacks the expected figures.
// Resumable() takes that as the end of the usable rows, Begin() as an error.
std::optional<EachReport::Row> RowOfLine(const QByteArray& line, const QString& file);

QByteArray CsvOf(const EachReport::Row& row);

// Whether the file is a whole PNG of that size (0 x 0: of any): its header
// says so, and it ends with the end chunk.
bool WholePng(const QString& path, int width, int height);

} // namespace

// Reads through a QFile of its own, so rows_ stays closed for Begin(). A file that exists but
// cannot be opened gives 0, as does one whose first row is unusable; nullopt is kept for no file
// at all.
std::optional<size_t> EachReport::Resumable(const QStringList& files) const
{
    QFile rows(rows_.fileName());
    if (!rows.exists())
        return std::nullopt;
    if (!rows.open(QIODevice::ReadOnly))
        return 0;
    size_t count = 0;
    // Line N must be that of file N, so a changed order or an inserted picture ends the count at
    // that place. Rows beyond the end of `files` are not looked at.
    while (count < size_t(files.size()) && !rows.atEnd()) {
        const QByteArray line = rows.readLine();
        // A last line without its newline was cut while being written, so its picture has to be
        // done again.
        if (!line.endsWith('\n'))
            break;
        const std::optional<Row> row = RowOfLine(line, files[qsizetype(count)]);
        if (!row)
            break;
        // The working pane may have any size, but the histograms must have the height this program
        // draws, so images of another height are made anew. Failed pictures have no images and
        // count by their row alone.
        if (row->hasImages) {
            const QString base = QDir(folder_).filePath(ImageBase(count));
            if (!WholePng(base + QStringLiteral("-working.png"), 0, 0) ||
                !WholePng(base + QStringLiteral("-histograms.png"), 256, kReportHistogramsHeight))
                break;
        }
        ++count;
    }
    return count;
}

// Replays the kept rows through Place(), which rebuilds summary.csv, the totals and the pages as
// if the pictures had just run. They are not written to rows.jsonl again, being there already.
void EachReport::Begin(const QStringList& files, size_t count)
{
    const auto cannot = [this](const QString& reason) {
        return Exception(QStringLiteral("Cannot write \"%1\": %2.").arg(rows_.fileName(), reason));
    };
    if (count > 0) {
        if (!rows_.open(QIODevice::ReadOnly))
            throw cannot(rows_.errorString());
        for (size_t index = 0; index < count; ++index) {
            // If the file has fewer rows than `count`, readLine() gives an empty line, which
            // RowOfLine() refuses, so this ends in the exception too.
            const std::optional<Row> row = RowOfLine(rows_.readLine(), files[qsizetype(index)]);
            if (!row)
                throw cannot(QStringLiteral("its row %1 is not that of the picture \"%2\"")
                                 .arg(index + 1)
                                 .arg(files[qsizetype(index)]));
            Place(index, *row);
        }
        // The position just after the last kept row. Cutting there drops later rows and any
        // half-written one; otherwise the next row would be appended to that fragment and both
        // would be unreadable as one line.
        const qint64 kept = rows_.pos();
        rows_.close();
        if (!rows_.resize(kept))
            throw cannot(rows_.errorString());
    }
    // With nothing to keep, the earlier rows are wiped here; otherwise new rows go after the kept
    // ones.
    if (!rows_.open(count > 0 ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        throw cannot(rows_.errorString());
}

// Makes a folder once per page, not once per picture: with indexes asked in turn, the page changes
// only at multiples of 1000.
QString EachReport::ImagesOf(size_t index)
{
    const size_t page = index / kReportPageSize;
    // An empty optional differs from any page, so the first call makes its folder even when a
    // resumed run starts in the middle of a page.
    if (imagesFolder_ != page) {
        if (!QDir().mkpath(QDir(folder_).filePath(ImageFolderOf(index))))
            throw Exception(QStringLiteral("Cannot make the report's folder \"%1\".").arg(ImageFolderOf(index)));
        imagesFolder_ = page;
    }
    return QDir(folder_).filePath(ImageBase(index));
}

// The line is made and flushed before Place() takes the row over, so rows.jsonl is never behind
// summary.csv or the pages, and a resumed run can rebuild both from it.
void EachReport::Add(size_t index, const QString& file, const PictureJobResult& result)
{
    Row row = RowOf(file, result);
    const QByteArray line = RowLine(row);
    // Flushed a row at a time: a run cut short leaves whole rows, but for the last.
    if (rows_.write(line) != line.size() || !rows_.flush())
        throw Exception(QStringLiteral("Cannot write \"%1\": %2.").arg(rows_.fileName(), rows_.errorString()));
    Place(index, std::move(row));
}

// Keeps at most two pages of rows in memory, the first and the one being filled, however long the
// run is. Both new and replayed rows pass here.
void EachReport::Place(size_t index, Row row)
{
    const QByteArray csv = CsvOf(row);
    if (summary_->write(csv) != csv.size())
        throw Exception(QStringLiteral("Cannot write \"%1\": %2.").arg(summary_->fileName(), summary_->errorString()));
    if (!row.error.isEmpty()) {
        ++failed_;
    } else {
        // Adds 0 or 1. A picture clipped at both ends counts once as clipped, but it may count as
        // incomplete, clipped and dark at the same time, so these totals can overlap.
        incomplete_ += !row.complete;
        clipped_ += row.ClipsShadows() || row.ClipsHighlights();
        dark_ += row.Dark();
    }
    ++count_;
    if (index < kReportPageSize) {
        firstPage_.push_back(std::move(row));
        return;
    }
    // A full page is written once a row for the next one has come: it then
    // links to it.
    if (page_.size() == kReportPageSize) {
        // The new row opens the next page, hence the minus 1: index 2000 writes page 1, holding
        // indexes 1000 to 1999. The 0 says that the number of pages is still unknown.
        WritePage(index / kReportPageSize - 1, page_, 0);
        page_.clear();
    }
    page_.push_back(std::move(row));
}

namespace {

// A job that reports success without the "picture" figures becomes a failed row, since there would
// be nothing to show for it.
EachReport::Row RowOf(const QString& file, const PictureJobResult& result)
{
    EachReport::Row row;
    row.file = file;
    // The fields come as bare JSON members, so braces are put around them to make an object that
    // can be parsed.
    const QJsonObject figures = QJsonDocument::fromJson("{" + result.fields + "}").object();
    if (!result.ok || !figures.contains("picture")) {
        row.error = result.ok ? QStringLiteral("no figures") : result.message;
        return row;
    }
    row.width = figures.value("width").toInt();
    row.height = figures.value("height").toInt();
    row.format = figures.value("format").toString();
    row.complete = figures.value("complete").toBool();
    row.warnings = figures.value("warnings").toInt();
    const QJsonObject picture = figures.value("picture").toObject();
    for (int channel = 0; channel < 3; ++channel) {
        const QJsonObject c = picture.value(QLatin1String(kChannelNames[channel])).toObject();
        // At least 1, so that a missing or zero count of pixels gives shares of 0 instead of a
        // division by zero. With 20000 pixels, 500 of them at 0 give a share of 0.025.
        const double pixels = std::max(1.0, c.value("pixels").toDouble());
        ChannelRow& f = row.channels[size_t(channel)];
        f.mean = c.value("mean").toDouble();
        f.sd = c.value("sd").toDouble();
        f.min = c.value("min").toInt();
        f.max = c.value("max").toInt();
        f.median = c.value("median").toInt();
        f.at0 = c.value("at0").toDouble() / pixels;
        f.at255 = c.value("at255").toDouble() / pixels;
    }
    row.hasImages = true; // the job wrote them
    return row;
}

// The file's members are written by hand because QJsonObject orders its keys itself and would not
// keep them first. Compact JSON escapes line breaks within strings, so a row stays on one line.
QByteArray RowLine(const EachReport::Row& row)
{
    QByteArray line = "{";
    AppendNameMembers(line, "file", FileNameBytes(row.file));
    QJsonObject figures;
    if (!row.error.isEmpty()) {
        figures.insert("error", row.error);
    } else {
        figures.insert("width", row.width);
        figures.insert("height", row.height);
        figures.insert("format", row.format);
        figures.insert("complete", row.complete);
        figures.insert("warnings", row.warnings);
        QJsonArray channels;
        // Stored by position, without names: RowOfLine() reads the seven values back in this same
        // order.
        for (const ChannelRow& c : row.channels)
            channels.append(QJsonArray{c.mean, c.sd, c.min, c.max, c.median, c.at0, c.at255});
        figures.insert("channels", channels);
    }
    // Qt writes a double with the fewest digits that read back as it.
    const QByteArray members = QJsonDocument(figures).toJson(QJsonDocument::Compact);
    // Takes the braces off the figures and joins them to the file's members: {"error":"x"} becomes
    // "error":"x" between the comma and the closing brace. The figures are never empty, so the
    // comma always has something after it.
    return line + ',' + members.mid(1, members.size() - 2) + "}\n";
}

// The reverse of RowLine(). The file is checked against the one expected, and the row takes its
// name from `file`, not from the line.
std::optional<EachReport::Row> RowOfLine(const QByteArray& line, const QString& file)
{
    if (!line.endsWith('\n') || !IsLineOf(line, file))
        return std::nullopt;
    const QJsonObject figures = QJsonDocument::fromJson(line).object();
    EachReport::Row row;
    row.file = file;
    if (figures.contains("error")) {
        row.error = figures.value("error").toString();
        // An empty error would make the row look like a success with no figures, so such a line is
        // refused.
        return row.error.isEmpty() ? std::nullopt : std::optional(row);
    }
    const QJsonArray channels = figures.value("channels").toArray();
    if (channels.size() != 3)
        return std::nullopt;
    row.width = figures.value("width").toInt();
    row.height = figures.value("height").toInt();
    row.format = figures.value("format").toString();
    row.complete = figures.value("complete").toBool();
    row.warnings = figures.value("warnings").toInt();
    for (size_t channel = 0; channel < 3; ++channel) {
        const QJsonArray c = channels[qsizetype(channel)].toArray();
        if (c.size() != 7)
            return std::nullopt;
        ChannelRow& f = row.channels[channel];
        f.mean = c[0].toDouble();
        f.sd = c[1].toDouble();
        f.min = c[2].toInt();
        f.max = c[3].toInt();
        f.median = c[4].toInt();
        f.at0 = c[5].toDouble();
        f.at255 = c[6].toDouble();
    }
    // Not stored in the line but implied by success, as in RowOf(). Whether the files are still
    // there is for Resumable() to check.
    row.hasImages = true;
    return row;
}

// Both forms give 28 fields to match the header. A failed picture leaves its 5 figures and 3 * 7
// channel values empty before the error; a successful one ends in a comma, for its empty error.
QByteArray CsvOf(const EachReport::Row& row)
{
    QByteArray csv = CsvField(row.file);
    if (!row.error.isEmpty())
        return csv + QByteArray(",,,,,") + QByteArray(3 * 7, ',') + ',' + CsvField(row.error) + '\n';
    csv += ',' + QByteArray::number(row.width) + ',' + QByteArray::number(row.height) + ',' + CsvField(row.format) +
           ',' + (row.complete ? "true" : "false") + ',' + QByteArray::number(row.warnings);
    // The shares get six significant digits instead of fixed decimals, so small ones survive:
    // 0.00001234 is written as 1.234e-05, where four decimals would give 0.0000.
    for (const ChannelRow& f : row.channels)
        csv += ',' + Number(f.mean).toUtf8() + ',' + Number(f.sd).toUtf8() + ',' + QByteArray::number(f.min) + ',' +
               QByteArray::number(f.max) + ',' + QByteArray::number(f.median) + ',' +
               QByteArray::number(f.at0, 'g', 6) + ',' + QByteArray::number(f.at255, 'g', 6);
    return csv + ",\n";
}

// Reads just the two ends of the file and decodes no pixels, which keeps the check cheap for the
// many images of a long run.
bool WholePng(const QString& path, int width, int height)
{
    QFile file(path);
    // The least a PNG needs here: 8 bytes of signature, 25 of header chunk and 12 of end chunk.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 8 + 25 + 12)
        return false;
    // Reaches to the end of the size: signature in bytes 0 to 7, chunk length 8 to 11, chunk type
    // 12 to 15, width 16 to 19, height 20 to 23.
    const QByteArray start = file.read(24);
    // PNG stores numbers with the high byte first: 0, 0, 1, 0 is 256. The cast to uchar keeps
    // bytes from 0x80 up from turning negative where char is signed.
    const auto big = [&start](int at) {
        return quint32(uchar(start[at])) << 24 | quint32(uchar(start[at + 1])) << 16 |
               quint32(uchar(start[at + 2])) << 8 | quint32(uchar(start[at + 3]));
    };
    if (!start.startsWith("\x89PNG\r\n\x1a\n") || start.mid(12, 4) != "IHDR" ||
        (width > 0 && (big(16) != quint32(width) || big(20) != quint32(height))))
        return false;
    file.seek(file.size() - 12);
    // The length is given because the text starts with zero bytes, at which a plain C string would
    // end.
    return file.read(12) == QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}

} // namespace

// To be called once, after the last Add(): it commits summary.csv, after which no row can be
// written to it.
void EachReport::Finish()
{
    // Rounds up: 1000 pictures make 1 page, 1001 make 2. A run without pictures still gets its
    // first page.
    const size_t pages = std::max<size_t>(1, (count_ + kReportPageSize - 1) / kReportPageSize);
    // Holds the last page even when that is exactly full, since Place() writes a page only once a
    // further row comes. Passing the real number of pages leaves out the link to a next one.
    if (!page_.empty())
        WritePage(pages - 1, page_, pages);
    WritePage(0, firstPage_, pages);
    if (!summary_->commit())
        throw Exception(QStringLiteral("Cannot write \"%1\": %2.").arg(summary_->fileName(), summary_->errorString()));
}

// `pages`: how many there are, for the first page's links; 0 while unknown
// (a later page links to the first, and to the one after it when it is full).
void EachReport::WritePage(size_t page, const std::vector<Row>& rows, size_t pages) const
{
    // The marker %1 stands in both the title and the heading, and a single arg() fills both. The
    // style text must therefore not contain a percent sign followed by a digit.
    QString html =
        QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>Prism report%1</title>\n<style>\n"
            "body{font-family:sans-serif;margin:1em;color:#222}\n"
            "table{border-collapse:collapse;font-size:13px}\n"
            "th,td{border:1px solid #ccc;padding:2px 6px;text-align:right;vertical-align:middle}\n"
            "td.name,th.name{text-align:left;max-width:28em;overflow-wrap:anywhere}\n"
            "th{background:#eee;cursor:pointer;user-select:none;position:sticky;top:0}\n"
            "th.image{cursor:default}\n"
            "th[data-order=ascending]::after{content:\" \\25B2\"}\n"
            "th[data-order=descending]::after{content:\" \\25BC\"}\n"
            "td img{display:block}\n"
            ".flag{display:inline-block;margin:1px;padding:0 4px;border-radius:3px;color:#fff;font-size:11px}\n"
            ".failed{background:#900}.incomplete{background:#c60}.shadows{background:#335}"
            ".highlights{background:#a80}.dark{background:#555}\n"
            "nav a{margin-right:.6em}\n"
            "</style>\n</head>\n<body>\n<h1>Prism report%1</h1>\n")
            .arg(page == 0 ? QString() : QStringLiteral(", page %1").arg(page + 1));
    if (page == 0) {
        html += QStringLiteral("<p id=\"totals\">%1 pictures: %2 failed, %3 incomplete, %4 clipped, %5 dark. "
                               "<a href=\"summary.csv\">summary.csv</a></p>\n")
                    .arg(count_)
                    .arg(failed_)
                    .arg(incomplete_)
                    .arg(clipped_)
                    .arg(dark_);
    }
    html += QStringLiteral("<nav>");
    if (page == 0) {
        if (pages > 1) {
            html += QStringLiteral("Pages: <b>1</b> ");
            for (size_t other = 1; other < pages; ++other)
                html += QStringLiteral("<a href=\"%1\">%2</a>").arg(PageName(other)).arg(other + 1);
        }
    } else {
        html += QStringLiteral("<a href=\"index.html\">first page</a>");
        // Page 1 has the first page before it, which is linked already. The label is the previous
        // page's number counted from 1, which equals `page`.
        if (page > 1)
            html += QStringLiteral("<a href=\"%1\">page %2</a>").arg(PageName(page - 1)).arg(page);
        // Place() passes 0 pages only when a row for the next page exists, so the link is right
        // then too.
        if (pages == 0 || page + 1 < pages)
            html += QStringLiteral("<a href=\"%1\">page %2</a>").arg(PageName(page + 1)).arg(page + 2);
    }
    // These 14 headers must match the cells of each row below, in number and order. The script
    // sorts by column position, reads data-type to choose numeric order, and takes the name to
    // filter by from the second cell.
    html += QStringLiteral(
        "</nav>\n<p><label>Name contains <input id=\"filter\" type=\"search\" size=\"40\"></label> "
        "<span id=\"shown\"></span></p>\n<table id=\"pictures\">\n<thead><tr>"
        "<th data-type=\"number\">#</th><th class=\"name\">file</th><th class=\"image\">working pane</th>"
        "<th class=\"image\">histograms</th><th data-type=\"number\">width</th><th data-type=\"number\">height</th>"
        "<th>format</th><th data-type=\"number\">red mean</th><th data-type=\"number\">green mean</th>"
        "<th data-type=\"number\">blue mean</th><th data-type=\"number\">at 0 (%)</th>"
        "<th data-type=\"number\">at 255 (%)</th><th data-type=\"number\">warnings</th><th>flags</th>"
        "</tr></thead>\n<tbody>\n");
    const size_t first = page * kReportPageSize;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const size_t index = first + i;
        QString flags;
        // The table shows the worst channel, in line with the flags, which need just one: shares
        // of 0.002, 0.015 and 0 show as 1.50 and raise the flag.
        double at0 = 0, at255 = 0;
        for (const ChannelRow& c : row.channels) {
            at0 = std::max(at0, c.at0);
            at255 = std::max(at255, c.at255);
        }
        if (!row.error.isEmpty())
            flags += QStringLiteral("<span class=\"flag failed\" title=\"%1\">failed</span>").arg(Html(row.error));
        if (row.error.isEmpty() && !row.complete)
            flags += QStringLiteral("<span class=\"flag incomplete\">incomplete</span>");
        if (row.ClipsShadows())
            flags += QStringLiteral("<span class=\"flag shadows\">clipped shadows</span>");
        if (row.ClipsHighlights())
            flags += QStringLiteral("<span class=\"flag highlights\">clipped highlights</span>");
        if (row.Dark())
            flags += QStringLiteral("<span class=\"flag dark\">dark</span>");
        // The name is filled in last, so a percent sign and digit within it are not taken for a
        // marker.
        html += QStringLiteral("<tr><td>%1</td><td class=\"name\">%2</td>").arg(index + 1).arg(Html(row.file));
        if (row.hasImages) {
            html += QStringLiteral("<td><img src=\"%1\" width=\"97\" height=\"105\" alt=\"\" loading=\"lazy\"></td>"
                                   "<td><img src=\"%2\" width=\"256\" height=\"%3\" alt=\"\" loading=\"lazy\"></td>")
                        .arg(ImageName(index, "working"), ImageName(index, "histograms"))
                        .arg(kReportHistogramsHeight);
            html += QStringLiteral("<td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td>"
                                   "<td>%8</td><td>%9</td>")
                        .arg(row.width)
                        .arg(row.height)
                        .arg(Html(row.format), Number(row.channels[0].mean, 1), Number(row.channels[1].mean, 1),
                             Number(row.channels[2].mean, 1), Number(100 * at0, 2), Number(100 * at255, 2))
                        .arg(row.warnings);
        } else {
            // Eleven empty cells, for the two images and nine figures, keep the flags of a failed
            // picture in their column.
            html += QStringLiteral("<td></td><td></td><td></td><td></td><td></td><td></td><td></td><td></td>"
                                   "<td></td><td></td><td></td>");
        }
        html += QStringLiteral("<td class=\"name\">%1</td></tr>\n").arg(flags);
    }
    // An empty cell in a numeric column sorts as -Infinity, so failed pictures gather at one end
    // instead of mixing with real zeros. Sorting moves the existing rows, so those hidden by the
    // filter stay hidden. Both work on this page's rows only.
    html += QStringLiteral("</tbody>\n</table>\n<script>\n"
                           "'use strict';\n"
                           "const table = document.getElementById('pictures');\n"
                           "const body = table.tBodies[0];\n"
                           "const headers = Array.from(table.tHead.rows[0].cells);\n"
                           "const shown = document.getElementById('shown');\n"
                           "function count() {\n"
                           "  const visible = Array.from(body.rows).filter(row => !row.hidden).length;\n"
                           "  shown.textContent = visible + ' of ' + body.rows.length + ' shown';\n"
                           "}\n"
                           "function key(row, column, numeric) {\n"
                           "  const text = row.cells[column].textContent.trim();\n"
                           "  if (!numeric) return text;\n"
                           "  return text === '' ? -Infinity : Number(text);\n"
                           "}\n"
                           "headers.forEach((header, column) => {\n"
                           "  if (header.classList.contains('image')) return;\n"
                           "  header.addEventListener('click', () => {\n"
                           "    const numeric = header.dataset.type === 'number';\n"
                           "    const order = header.dataset.order === 'ascending' ? 'descending' : 'ascending';\n"
                           "    headers.forEach(other => delete other.dataset.order);\n"
                           "    header.dataset.order = order;\n"
                           "    const sign = order === 'ascending' ? 1 : -1;\n"
                           "    const rows = Array.from(body.rows);\n"
                           "    rows.sort((a, b) => {\n"
                           "      const x = key(a, column, numeric), y = key(b, column, numeric);\n"
                           "      return sign * (numeric ? (x < y ? -1 : x > y ? 1 : 0) : x.localeCompare(y));\n"
                           "    });\n"
                           "    body.append(...rows);\n"
                           "  });\n"
                           "});\n"
                           "document.getElementById('filter').addEventListener('input', event => {\n"
                           "  const wanted = event.target.value.toLowerCase();\n"
                           "  for (const row of body.rows)\n"
                           "    row.hidden = !row.cells[1].textContent.toLowerCase().includes(wanted);\n"
                           "  count();\n"
                           "});\n"
                           "count();\n"
                           "</script>\n</body>\n</html>\n");
    // UTF-8, as the page's meta element declares.
    WriteFileSafely(QDir(folder_).filePath(PageName(page)), html.toUtf8());
}
