#pragma once

// The capture facts of the one photo version the selection panel details:
// camera, lens, exposure, the date and time it was taken, and its pixel size,
// as a two-column table of titles and plain values. A fact that is missing or
// unreadable just leaves out its row. The rows are made again from the details
// whenever they are set. GUI thread.

#include <QLocale>
#include <QString>
#include <QWidget>
#include <vector>

#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

struct CaptureRow {
    QString key;    // the title's text key; distinct within a table
    QString value;  // shown unchanged

    friend bool operator==(const CaptureRow&, const CaptureRow&) = default;
};

class CaptureTable : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kTitleWidth = 58;
    static constexpr double kSpacing = 5;

    // The locale is the widget's own (QWidget::locale).
    explicit CaptureTable(const palomir::v1::GetVersionResponse& details,
                          QWidget* parent = nullptr);

    void setDetails(const palomir::v1::GetVersionResponse& details);

    // The rows of the details' capture record in their fixed order.
    static std::vector<CaptureRow> rows(const palomir::v1::GetVersionResponse& details,
                                        const QLocale& locale);
    // The exposure facts two to a line: a pair joined by two blanks, lines by
    // a line feed.
    static QString pairedLines(const QStringList& facts);

    const std::vector<CaptureRow>& shownRows() const { return rows_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void rebuild();

    palomir::v1::GetVersionResponse details_;
    std::vector<CaptureRow> rows_;
};

}  // namespace palomir::library
