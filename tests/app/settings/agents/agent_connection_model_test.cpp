// The agent connection model over the real backend: the helper's command
// line and the text to copy, the watch of the socket on a virtual clock, and
// what an agent on the real socket may do as the user allows it.

#include "palomir/settings/agent_connection_model.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtGlobal>
#include <chrono>
#include <optional>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/agent_access.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "real_backend.hpp"

namespace palomir::settings {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runPending;
using palomir::testing::runUntil;
using Status = AgentConnectionModel::Status;

// The socket the running backend serves its catalog on: this process's one
// socket in the private runtime folder.
std::optional<QString> servedSocket() {
    // The process id in the file name keeps sockets of other processes out of the result.
    // QDir::System is needed because entryList does not count sockets among plain files. No match
    // or several give nullopt, so a test stops instead of talking to the wrong socket.
    const QDir folder(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/palomir"));
    const QStringList sockets = folder.entryList(
        {QStringLiteral("*-%1.sock").arg(QCoreApplication::applicationPid())}, QDir::System);
    if (sockets.size() != 1) return std::nullopt;
    return folder.filePath(sockets.front());
}

// A JSON-RPC client on the catalog's socket, as an agent's helper talks to it.
class AgentClient {
  public:
    // Blocks for up to 30 seconds. A constructor has no result to return, so the outcome is kept
    // for connected(), which the tests assert before the first call.
    explicit AgentClient(const QString& path) {
        socket_.connectToServer(path);
        connected_ = socket_.waitForConnected(30000);
    }
    bool connected() const { return connected_; }

    // The answer to one call: its "result" or its "error" object.
    QJsonObject call(const QString& method, const QJsonObject& params = {}) {
        // Ids start at 1. A line without an id reads as 0 below and so cannot be taken for the
        // answer.
        const int id = ++lastId_;
        const QJsonObject request{
            {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
        // Messages are parted by line ends, so the JSON must be compact: the indented form would
        // spread one request over several lines.
        socket_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        socket_.flush();
        // Lines with another id are skipped until the one for this request comes.
        for (;;) {
            // One read may bring just part of a line, so the wait goes on until a whole line is
            // there. The 30 seconds count for each wait, not for the whole call.
            while (!socket_.canReadLine()) {
                // Here "error" is a text, not an object. The answer then has no "result" and
                // errorCode() gives 0, so checks for success and for a certain code both fail
                // instead of hanging.
                if (!socket_.waitForReadyRead(30000)) return {{"error", "no answer"}};
            }
            QJsonObject answer = QJsonDocument::fromJson(socket_.readLine()).object();
            if (answer.value("id").toInt() == id) return answer;
        }
    }

  private:
    QLocalSocket socket_;
    bool connected_ = false;
    int lastId_ = 0;
};

// Gives 0 when there is no error object, both for a success and for a call without an answer.
int errorCode(const QJsonObject& answer) {
    return answer.value("error").toObject().value("code").toInt(0);
}

// SetUp makes the helper but starts no backend, because some tests must first put values into
// `preferences_`. The order is: store, startBackend(), then makeModel(), which needs the running
// backend and the catalog path it filled in. Models live in the test body and so go before the
// members here; the backend goes before the preferences, being declared after them.
class AgentConnectionTest : public ::testing::Test {
  protected:
    // The helper is a tiny script that just exits with 0; its path is what the tests compare. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(helperFolder_.isValid());
        helper_ = helperFolder_.filePath(QStringLiteral("palomir"));
        QFile stub(helper_);
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\nexit 0\n");
        stub.close();
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Starts a backend with the access stored in `preferences_`, as the
    // application does.
    void startBackend() {
        backend_.emplace(QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
        // The access is set before the start, so that the very first request on the socket is
        // already judged by it.
        backend_->backend().setAgentAccess(client::storedAgentAccess(preferences_));
        ASSERT_TRUE(backend_->start());
        catalog_ = QString::fromStdString(backend_->backend().catalog()->path());
    }

    // Pass nullopt for a system without a helper. What the model stores can be read back from
    // `preferences_`.
    std::unique_ptr<AgentConnectionModel> makeModel(std::optional<QString> command) {
        return std::make_unique<AgentConnectionModel>(backend_->host(), std::move(command),
                                                      catalog_, preferences_);
    }

    // Waits until the backend holds what the model last handed it.
    static bool settle(AgentConnectionModel& model, const std::function<void()>& change) {
        // Counting starts before the change is made, so a signal sent during the change is not
        // missed. The connection must be cut before returning, because the lambda refers to the
        // local counter.
        int sent = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&model, &AgentConnectionModel::accessSent, [&] { ++sent; });
        change();
        const bool done = runUntil([&] { return sent > 0; });
        QObject::disconnect(counting);
        return done;
    }

    QTemporaryDir helperFolder_;
    QString helper_;
    client::MemoryPreferenceStore preferences_;
    // Empty until startBackend(), which also creates the catalog that `catalog_` names.
    std::optional<palomir::testing::RealBackend> backend_;
    QString catalog_;
};

TEST_F(AgentConnectionTest, TheCommandLineFollowsReadOnlyAndTheFolder) {
    startBackend();
    const auto model = makeModel(helper_);
    // The space in the name shows that the folder stays one argument and is not split or quoted.
    const QString folder = QStringLiteral("/srv/photo exports");
    const QStringList base{"mcp", "--catalog", catalog_};
    struct Case {
        bool readOnly;
        std::optional<QString> folder;
        QStringList arguments;
    };
    // One model goes through all four cases, so the third also shows that --read-only disappears
    // again once it is switched off. The order of the arguments is fixed: --read-only comes before
    // --export-root.
    for (const Case& check :
         {Case{false, std::nullopt, base},
          Case{true, std::nullopt, base + QStringList{"--read-only"}},
          Case{false, folder, base + QStringList{"--export-root", folder}},
          Case{true, folder, base + QStringList{"--read-only", "--export-root", folder}}}) {
        SCOPED_TRACE(check.arguments.join(' ').toStdString());
        model->setReadOnly(check.readOnly);
        model->setExportFolder(check.folder);
        const std::optional<AgentConnectionModel::CommandLine> line = model->commandLine();
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->program, helper_);
        EXPECT_EQ(line->arguments, check.arguments);
        // The fallback is the opposite of the expected value, so a key that was never written
        // fails the check.
        EXPECT_EQ(preferences_.boolValue(client::kAgentsReadOnlyKey, !check.readOnly),
                  check.readOnly);
        // Without a folder the store has no value for the key at all.
        EXPECT_EQ(preferences_.value(client::kAgentsExportFolderKey).has_value(),
                  check.folder.has_value());
    }
    // Lets work the setters left pending run while the model and the backend still exist.
    runPending();
}

TEST_F(AgentConnectionTest, TheMessageParsesBackToEveryPathWhateverItHolds) {
    startBackend();
    // Quotes, backslashes, line ends, tabs and control characters must be escaped in JSON. The
    // percent signs would be damaged if the text were filled in by a formatter that reads them as
    // placeholders.
    const std::vector<QString> paths{
        QStringLiteral("/photos/say \"cheese\""), QStringLiteral("/photos/back\\slash"),
        QStringLiteral("/photos/two\nlines"),     QStringLiteral("/photos/a\ttab"),
        QStringLiteral("/photos/\u0001start"),    QStringLiteral("/photos/100%@ %% done"),
        QStringLiteral("/photos/日本 🌸")};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // The same path serves as program and as argument, so both places in the message are
        // tried.
        const AgentConnectionModel::CommandLine line{
            path, {"mcp", "--catalog", path, "--export-root", path}};
        const QString message = AgentConnectionModel::message(line);
        QJsonParseError error{};
        const QJsonDocument parsed = QJsonDocument::fromJson(message.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << message.toStdString();
        // A missing level gives an empty object, so a wrong structure shows as an empty command
        // below.
        const QJsonObject server =
            parsed.object().value("mcpServers").toObject().value("palomir").toObject();
        EXPECT_EQ(server.value("command").toString(), path);
        EXPECT_EQ(server.value("args").toArray().toVariantList(),
                  QVariantList({"mcp", "--catalog", path, "--export-root", path}));
    }
    EXPECT_EQ(jsonStringLiteral(QStringLiteral("a\u0001\u001f\b\f\r")),
              QStringLiteral("\"a\\u0001\\u001f\\b\\f\\r\""));
    EXPECT_EQ(jsonStringLiteral(QString()), QStringLiteral("\"\""));
}

TEST_F(AgentConnectionTest, WithoutAHelperThereIsNoCommandLine) {
    startBackend();
    const auto model = makeModel(std::nullopt);
    // The missing helper decides the status by itself: with a helper, a model that is not watching
    // yet reports closed instead.
    EXPECT_FALSE(model->commandLine().has_value());
    EXPECT_EQ(model->status(), Status::noCommand);
    EXPECT_STREQ(AgentConnectionModel::statusKey(model->status()),
                 "settings.agents.status.noCommand");
}

TEST_F(AgentConnectionTest, WatchFollowsTheSocketAndItsClientsUntilTheHostCloses) {
    startBackend();
    const auto model = makeModel(helper_);
    // The backend is already running, but the model learns of it only by watching.
    EXPECT_EQ(model->status(), Status::closed);
    // Time on this clock moves when the test advances it, so the polls do not depend on real
    // waiting.
    client::VirtualClock clock;
    client::TaskScope scope;
    scope.start(model->watch(clock));
    // The clock has not been advanced yet, so the first look at the socket comes at once and not
    // after an interval.
    ASSERT_TRUE(runUntil([&] { return model->isReachable(); }));
    EXPECT_EQ(model->status(), Status::ready);
    EXPECT_EQ(model->connections(), 0);

    const std::optional<QString> socket = servedSocket();
    ASSERT_TRUE(socket.has_value());
    AgentClient agent(*socket);
    ASSERT_TRUE(agent.connected());
    // Nothing is asked before the interval has passed.
    runPending();
    EXPECT_EQ(model->connections(), 0);
    // The socket counts the client once it has accepted it, which may come
    // after a first poll: each further interval asks again.
    ASSERT_TRUE(runUntil([&] {
        // The condition itself moves the clock: each try that finds no client yet grants one more
        // interval.
        if (model->connections() == 1) return true;
        clock.advance(AgentConnectionModel::kPollInterval);
        return false;
    }));

    backend_->backend().stop();
    // The watch notices the stop at its next poll, so one interval has to pass first.
    clock.advance(AgentConnectionModel::kPollInterval);
    ASSERT_TRUE(runUntil([&] { return !model->isReachable(); }));
    EXPECT_EQ(model->connections(), 0);
    EXPECT_EQ(model->status(), Status::closed);
    // The watch is ended and run out while the model and the clock it uses are still there.
    scope.cancelAll();
    runPending();
}

TEST_F(AgentConnectionTest, TheSocketRefusesWritesAndOutsideExportsAsTheUserAllows) {
    startBackend();
    const auto model = makeModel(helper_);
    const std::optional<QString> socket = servedSocket();
    ASSERT_TRUE(socket.has_value());
    AgentClient agent(*socket);
    ASSERT_TRUE(agent.connected());
    // A write that needs no photo.
    const auto write = [&] { return agent.call("palomir.v1.CatalogService/ClearHistories"); };
    EXPECT_TRUE(write().contains("result"));

    // Without waiting for the backend, the next write could arrive before the new access and be
    // accepted.
    ASSERT_TRUE(settle(*model, [&] { model->setReadOnly(true); }));
    const QJsonObject refused = write();
    EXPECT_EQ(errorCode(refused), 700) << QJsonDocument(refused).toJson().toStdString();
    // The agent stays connected throughout, so a changed access has to count for connections that
    // are already open.
    ASSERT_TRUE(settle(*model, [&] { model->setReadOnly(false); }));
    EXPECT_TRUE(write().contains("result"));

    QTemporaryDir chosen;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(settle(*model, [&] { model->setExportFolder(chosen.path()); }));
    // The list of versions is empty, so no photo is needed and the destination decides the
    // outcome. The other settings are filled in so that they give no reason for a refusal.
    const auto exportInto = [&](const QString& destination) {
        const QJsonObject settings{{"format", "EXPORT_FORMAT_PNG"},
                                   {"bitsPerChannel", 8},
                                   {"colorSpace", "EXPORT_COLOR_SPACE_SRGB"},
                                   {"size", QJsonObject{{"mode", "RESIZE_MODE_ORIGINAL"}}},
                                   {"destination", destination},
                                   {"collisionPolicy", "COLLISION_POLICY_UNIQUE_NAME"}};
        return agent.call(
            "palomir.v1.ExportService/StartExport",
            QJsonObject{
                {"selector", QJsonObject{{"versions", QJsonObject{{"versionIds", QJsonArray{}}}}}},
                {"settings", settings}});
    };
    // The subfolder "web" was never created: a destination below the chosen folder need not exist
    // to be accepted.
    const QJsonObject inside = exportInto(chosen.filePath(QStringLiteral("web")));
    EXPECT_TRUE(inside.contains("result")) << QJsonDocument(inside).toJson().toStdString();
    const QJsonObject outside = exportInto(elsewhere.path());
    // The message is compared so that a refusal for some other reason does not pass.
    EXPECT_EQ(outside.value("error").toObject().value("message").toString(),
              QStringLiteral("the destination lies outside the folder agents may export into"));
    runPending();
}

TEST_F(AgentConnectionTest, AfterARestartWithReadOnlyStoredTheFirstWriteIsRefused) {
    // Stored before the backend starts, as an earlier run would have left it. No model is made, so
    // the refusal comes from the stored access alone.
    preferences_.set(client::PreferenceValue(true), client::kAgentsReadOnlyKey);
    startBackend();
    const std::optional<QString> socket = servedSocket();
    ASSERT_TRUE(socket.has_value());
    AgentClient agent(*socket);
    ASSERT_TRUE(agent.connected());
    const QJsonObject refused = agent.call("palomir.v1.CatalogService/ClearHistories");
    EXPECT_EQ(errorCode(refused), 700) << QJsonDocument(refused).toJson().toStdString();
}

TEST_F(AgentConnectionTest, AStoredAccessTheHostRefusesLeavesAgentsReadingOnly) {
    // A damaged store: a folder that is no absolute path.
    preferences_.set(client::PreferenceValue(QStringLiteral("exports")),
                     client::kAgentsExportFolderKey);
    startBackend();
    const std::optional<QString> socket = servedSocket();
    ASSERT_TRUE(socket.has_value());
    AgentClient agent(*socket);
    ASSERT_TRUE(agent.connected());
    // The start succeeds all the same, but the write is refused as under read-only. Falling back
    // to the default access would let it through, as it is for an empty store.
    EXPECT_EQ(errorCode(agent.call("palomir.v1.CatalogService/ClearHistories")), 700);
}

TEST(AgentTexts, EveryKeyHasATextInEveryLanguage) {
    for (client::AppLanguage language :
         {client::AppLanguage::english, client::AppLanguage::chineseSimplified,
          client::AppLanguage::japanese}) {
        const client::Strings strings = client::Strings::compiledIn(language);
        // A key without a text comes back as itself, which is what the comparison detects. Keys
        // missing from kAgentTextKeys are not covered, so a new one has to be added there.
        for (const char* key : kAgentTextKeys) {
            SCOPED_TRACE(key);
            EXPECT_NE(strings.text(settingsText(key)), QString::fromLatin1(key));
        }
    }
}

}  // namespace
}  // namespace palomir::settings
