#pragma once

// Draws one graduation mark of the timeline into the lens band: the bin's
// number under the axis and, where the bin opens a coarser one, the boundary
// line at the bin's left edge with its date label above the ceiling. GUI
// thread (fonts); one painter each.

#include <QLocale>
#include <QPainter>

#include "palomir/library/timeline_layout.hpp"
#include "palomir/library/timeline_mark.hpp"

namespace palomir::style {
class Theme;
}

namespace palomir::library {

// The fonts of the marks: the axis numbers and the date labels.
QFont timelineNumberFont();
QFont timelineLabelFont();

void paintTimelineMark(QPainter& painter, const style::Theme& theme, const TimelineMark& mark,
                       const TimelineLayout& layout, const QLocale& locale);

}  // namespace palomir::library
