// SPDX-License-Identifier: MIT
#pragma once
// The report of an "each" run (--report DIR), made from the pictures' figures
// as their results come, in input order:
//   summary.csv      one row per picture: file, width, height, format, complete,
//                    warnings, per channel mean, sd, min, max, median and the
//                    shares of pixels at 0 and at 255; then the error, if any
//   index.html       the first page: the run's totals, links to every page
//   page-NNNN.html   the pages after it, 1000 pictures a page
//   images/PAGE/     per picture its working pane and the three histograms of
//                    the whole picture, as small PNG files
//   rows.jsonl       the rows, one JSON line a picture, appended as they come:
//                    what a resumed run makes the rows of the pictures done
//                    before it from, so that its report is that of one run
// The pages need no network and work from file://: their style and script are
// in the page. Each picture's row shows its images and flags (incomplete,
// clipped shadows or highlights, dark), and the table sorts by any column and
// filters by name. Every file is written whole or not at all.

#include "app/batch/picture_job.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

inline constexpr size_t kReportPageSize = 1000;

class EachReport {
public:
    // Makes the folder (and the one for the images) if it is missing. Raises
    // Exception with a sentence when it cannot be made or written.
    explicit EachReport(const QString& folder);
    ~EachReport();

    // How many of the first pictures of `files` the report an earlier run left
    // in the folder has whole: their rows in rows.jsonl, in order, and the
    // images of each that has them, complete PNG files of their sizes (a
    // missing or cut one ends the count there). nullopt when there is no
    // rows.jsonl.
    std::optional<size_t> Resumable(const QStringList& files) const;

    // Starts the report with the rows of the first `count` pictures of `files`
    // that an earlier run left (Resumable() of them at least; 0: a report
    // anew), the rest of rows.jsonl dropped. Called once, before anything
    // else but Resumable(). Raises Exception when a file cannot be read or
    // written.
    void Begin(const QStringList& files, size_t count);

    // The start of the names of picture `index`'s images (report_images.h),
    // for its job; asked for every index in turn from the first not begun
    // with, before the pictures run, it makes their folders.
    QString ImagesOf(size_t index);

    // Adds the picture's row; called for each index after those begun with,
    // in turn. `result` holds the stats fields when the picture succeeded.
    // Raises Exception when a file of the report cannot be written.
    void Add(size_t index, const QString& file, const PictureJobResult& result);

    // Writes the last page, the first and summary.csv. Raises Exception when
    // one cannot be written.
    void Finish();

    struct Row;

private:
    void Place(size_t index, Row row);
    void WritePage(size_t page, const std::vector<Row>& rows, size_t pages) const;

    QString folder_;
    std::unique_ptr<QSaveFile> summary_;
    QFile rows_;                         // rows.jsonl
    std::optional<size_t> imagesFolder_; // the page whose images' folder was made last
    std::vector<Row> firstPage_;
    std::vector<Row> page_; // the rows of the page being filled, after the first
    size_t count_ = 0;
    size_t failed_ = 0, incomplete_ = 0, clipped_ = 0, dark_ = 0;
};
