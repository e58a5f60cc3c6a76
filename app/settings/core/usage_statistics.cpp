#include "palomir/settings/usage_statistics.hpp"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>

#include "palomir/client/preference_value.hpp"

namespace palomir::settings {

namespace {

const QString stateKey = QStringLiteral("usage");

QString sharingText(UsageSharing sharing) {
    switch (sharing) {
        case UsageSharing::shared: return QStringLiteral("shared");
        case UsageSharing::declined: return QStringLiteral("declined");
        case UsageSharing::undecided: break;
    }
    return QStringLiteral("undecided");
}

UsageSharing sharingFromText(const QString& text) {
    if (text == QLatin1String("shared")) return UsageSharing::shared;
    if (text == QLatin1String("declined")) return UsageSharing::declined;
    return UsageSharing::undecided;
}

}  // namespace

UsageStatistics::UsageStatistics(client::PreferenceStore& preferences, std::optional<QUrl> endpoint,
                                 std::optional<QString> key)
    : preferences_(preferences), endpoint_(std::move(endpoint)), key_(std::move(key)) {
    const QJsonObject state =
        QJsonDocument::fromJson(preferences.stringValue(stateKey, {}).toUtf8()).object();
    sharing_ = sharingFromText(state.value(QStringLiteral("sharing")).toString());
    firstMonth_ = state.value(QStringLiteral("firstMonth")).toString();
    tally_->setRecording(sharing_ == UsageSharing::shared);
    if (firstMonth_.isEmpty()) {
        firstMonth_ = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        save();
    }
}

void UsageStatistics::setSharing(UsageSharing sharing) {
    if (sharing == sharing_) return;
    sharing_ = sharing;
    tally_->setRecording(sharing_ == UsageSharing::shared);
    save();
    emit sharingChanged();
}

client::Task<> UsageStatistics::run(std::shared_ptr<client::PalomirHost>) { co_return; }

void UsageStatistics::save() {
    QJsonObject state;
    state.insert(QStringLiteral("sharing"), sharingText(sharing_));
    state.insert(QStringLiteral("firstMonth"), firstMonth_);
    preferences_.set(client::PreferenceValue(QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact))),
                     stateKey);
}

}  // namespace palomir::settings
