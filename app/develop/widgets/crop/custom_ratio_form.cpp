/*
 * Asks for the width and height of a crop ratio and hands both numbers to the enter callback.
 * Edits go through follow, which reads the fields in the widget's locale, remembers the numbers
 * and enables the button only when both are above zero. The button and the Return key lead to
 * useNumbers, which reads and checks once more before calling back. The remembered numbers also
 * let the fields be rewritten when the locale changes.
 */
#include "palomir/develop/crop/custom_ratio_form.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {
namespace {}  // namespace

// Writes at most two decimals in the locale's own digits and point: 16 gives "16", 2.5 gives "2.5"
// and 2.354 gives "2.35" in an English locale. Group separators are left out.
QString CustomRatioForm::format(double value, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString written = plain.toString(value, 'f', 2);
    const QString point = plain.decimalPoint();
    if (written.contains(point)) {
        while (written.endsWith(plain.zeroDigit())) written.chop(plain.zeroDigit().size());
        if (written.endsWith(point)) written.chop(point.size());
    }
    return written;
}

CustomRatioForm::CustomRatioForm(const CropProportion& proportion, Enter enter, QWidget* parent)
    : QWidget(parent), enter_(std::move(enter)) {
    setObjectName(QStringLiteral("customRatioForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    title_ = new QLabel(developWord("develop.crop.customTitle"), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(style::Typography::smallLabel());
    column->addWidget(title_, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const auto field = [this](const char* key) {
        auto* made = new QLineEdit(this);
        made->setAccessibleName(developWord(key));
        made->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        made->setFont(style::Typography::numeric());
        made->setFixedWidth(54);
        // textEdited reports typing but not setText, so code that fills the fields has to call
        // follow itself.
        connect(made, &QLineEdit::textEdited, this, &CustomRatioForm::follow);
        connect(made, &QLineEdit::returnPressed, this, &CustomRatioForm::useNumbers);
        return made;
    };
    widthField_ = field("develop.crop.customWidth");
    colon_ = new QLabel(QStringLiteral(":"), this);
    colon_->setFont(style::Typography::body());
    heightField_ = field("develop.crop.customHeight");
    use_ = new QPushButton(developWord("develop.crop.customUse"), this);
    use_->setDefault(true);
    connect(use_, &QPushButton::clicked, this, &CustomRatioForm::useNumbers);
    row->addWidget(widthField_, 0, Qt::AlignVCenter);
    row->addWidget(colon_, 0, Qt::AlignVCenter);
    row->addWidget(heightField_, 0, Qt::AlignVCenter);
    row->addWidget(use_, 0, Qt::AlignVCenter);
    column->addLayout(row);

    if (proportion.kind.isRatio()) {
        const double a = proportion.kind.width();
        const double b = proportion.kind.height();
        // Portrait swaps the sides: a ratio of 3 by 2 is shown as 2 : 3.
        shownWidth_ = proportion.portrait ? b : a;
        shownHeight_ = proportion.portrait ? a : b;
        widthField_->setText(format(*shownWidth_, locale()));
        heightField_->setText(format(*shownHeight_, locale()));
    }
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, theme.primaryInk());
    title_->setPalette(palette);
    palette.setColor(QPalette::WindowText, theme.ink());
    colon_->setPalette(palette);
    // Reads the written text back, so a side of 1.618 is held as 1.62 from here on. Without a
    // ratio the fields are blank and the button starts disabled.
    follow();
}

std::optional<double> CustomRatioForm::read(const QLineEdit* field) const {
    bool ok = false;
    const double value = locale().toDouble(field->text().trimmed(), &ok);
    // The finite check also turns away text that parses as infinity or not-a-number.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> CustomRatioForm::width() const { return read(widthField_); }
std::optional<double> CustomRatioForm::height() const { return read(heightField_); }

void CustomRatioForm::follow() {
    shownWidth_ = width();
    shownHeight_ = height();
    use_->setEnabled(shownWidth_ && *shownWidth_ > 0 && shownHeight_ && *shownHeight_ > 0);
}

void CustomRatioForm::useNumbers() {
    follow();
    // An enabled button means that follow found both numbers, which is what allows the
    // dereferences below.
    if (!use_->isEnabled() || !enter_) return;
    enter_(*shownWidth_, *shownHeight_);
}

void CustomRatioForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        // The numbers stay; only their writing follows the new locale.
        const std::optional<double> w = shownWidth_;
        const std::optional<double> h = shownHeight_;
        if (w) widthField_->setText(format(*w, locale()));
        if (h) heightField_->setText(format(*h, locale()));
        follow();
    }
    QWidget::changeEvent(event);
}

void CustomRatioForm::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        useNumbers();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace palomir::develop
