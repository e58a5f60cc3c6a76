/*
 * Supplies the rows of the profile list together with the text work behind them: search matching,
 * the details line and literal tooltips. The free functions depend on their arguments alone, so
 * other lists can use them, while ProfileRow turns one profile into labels and a delete button.
 * The button hands the row's profile to the callback given at construction and removes nothing
 * itself.
 */
#include "palomir/develop/lens/lens_profile_list.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

const QString kWideSeparator = QStringLiteral("  \u00B7  ");

// Composing first makes an accented letter typed as a base letter plus a combining mark equal to
// the single character, which a plain lower-case comparison would miss.
QString folded(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toLower();
}

// Rounding comes before the test for a whole number, so 23.96 becomes 24 and prints without a
// decimal, while 17.52 prints as 17.5 in the locale's notation.
QString focal(double millimetres, const QLocale& locale) {
    const double rounded = std::round(millimetres * 10) / 10;
    return locale.toString(rounded, 'f', rounded == std::floor(rounded) ? 0 : 1);
}

}  // namespace

// Each word must occur in some field, but different words may match different fields: "wide 35"
// finds a profile named "Wide" whose lens is "35 mm". A search of nothing but spaces has no words
// and matches everything.
bool searchMatches(const QString& search, const QStringList& fields) {
    const QStringList words = folded(search).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return true;
    // The fields are folded once here instead of again for each word.
    QStringList lowered;
    lowered.reserve(fields.size());
    for (const QString& field : fields) lowered.push_back(folded(field));
    for (const QString& word : words) {
        bool found = false;
        for (const QString& field : lowered)
            if (field.contains(word)) {
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

// Lens and camera names are included, so a profile can be found by equipment that the details line
// does not show.
QStringList profileSearchFields(const v1::LensProfile& profile) {
    QStringList fields{QString::fromStdString(profile.name()),
                       QString::fromStdString(profile.file_name())};
    for (const std::string& lens : profile.lenses()) fields.push_back(QString::fromStdString(lens));
    for (const std::string& camera : profile.cameras())
        fields.push_back(QString::fromStdString(camera));
    return fields;
}

// Joins the known facts with wide separators. A range of 24 to 70 with both kinds and cameras A, B
// and C gives "24–70 mm  ·  RAW · JPEG  ·  A  ·  B"; a minimum of 0 leaves the focal length out.
QString profileDetails(const v1::LensProfile& profile, const QLocale& locale) {
    QStringList parts;
    if (profile.focal_minimum() > 0) {
        QString range = focal(profile.focal_minimum(), locale);
        if (profile.focal_minimum() != profile.focal_maximum())
            range += QChar(0x2013) + focal(profile.focal_maximum(), locale);
        parts.push_back(range + QStringLiteral(" mm"));
    }
    QStringList kinds;
    if (profile.raw()) kinds.push_back(QStringLiteral("RAW"));
    if (profile.pictures()) kinds.push_back(QStringLiteral("JPEG"));
    parts.push_back(kinds.join(QStringLiteral(" \u00B7 ")));
    for (int index = 0; index < std::min(2, profile.cameras_size()); ++index)
        parts.push_back(QString::fromStdString(profile.cameras(index)));
    // With neither kind set, the join above yields an empty part, which would otherwise show as
    // two separators in a row.
    parts.removeAll(QString());
    return parts.join(kWideSeparator);
}

// Qt renders a tooltip that looks like rich text as markup. Such a text is escaped and wrapped, so
// a file called "<b>x</b>" shows its tags literally, and the pre style keeps runs of spaces.
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

ListRow::ListRow(int index, QWidget* parent) : QWidget(parent), index_(index) {}

void ListRow::paintEvent(QPaintEvent*) {
    if (!hasDivider()) return;
    QPainter painter(this);
    // The line lies on the row's top edge. The lower bound of 0 keeps the width from going
    // negative when the row is narrower than its two insets.
    painter.fillRect(QRectF(kInset, 0, std::max(0.0, width() - 2 * kInset), 1),
                     style::ViewContext::themeOf(this).hairline());
}

ProfileRow::ProfileRow(const v1::LensProfile& profile, int index, const QLocale& locale,
                       std::function<void(const v1::LensProfile&)> onDelete, QWidget* parent)
    : ListRow(index, parent), profile_(profile) {
    setObjectName(QString::fromStdString(profile.lens_profile_id()));
    setToolTip(plainToolTip(QString::fromStdString(profile.file_name())));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(kInset), int(kVerticalPadding), int(kInset), int(kVerticalPadding));
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    const auto line = [&](const QString& text, const QFont& font, design::InkRole ink,
                          const char* name) {
        auto* label = new design::ElidedLabel(text, font, std::move(ink), this, Qt::ElideRight);
        label->setObjectName(QString::fromLatin1(name));
        texts->addWidget(label);
    };
    line(
        QString::fromStdString(profile.name()), style::Typography::label(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, "name");
    line(
        profileDetails(profile, locale), style::Typography::body(),
        [](const style::Theme& theme) { return theme.ink(); }, "details");
    // A profile without photos gets no usage line, so shownTexts() returns two texts for it
    // instead of three.
    if (profile.photos() > 0)
        line(
            client::Strings::launch().format(
                developText(QStringLiteral("develop.lensProfiles.usedBy %lld")),
                {std::int64_t(profile.photos())}),
            style::Typography::body(),
            [](const style::Theme& theme) { return theme.secondaryInk(); }, "usedBy");
    row->addLayout(texts, 1);
    auto* button = new design::IconButton(
        style::symbol("trash"),
        client::Strings::launch().text(developText(QStringLiteral("develop.lensProfiles.delete"))),
        false, 22,
        [this, onDelete = std::move(onDelete)] {
            if (onDelete) onDelete(profile_);
        },
        this);
    button->setObjectName(QStringLiteral("delete"));
    delete_ = button;
    row->addWidget(button, 0, Qt::AlignVCenter);
}

// The search stops at direct children, so labels nested inside another child do not count as the
// row's own.
QStringList ProfileRow::shownTexts() const {
    QStringList texts;
    for (auto* label : findChildren<design::ElidedLabel*>(QString(), Qt::FindDirectChildrenOnly))
        texts.push_back(label->text());
    return texts;
}

}  // namespace palomir::develop
