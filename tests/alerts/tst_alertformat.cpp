#include "AlertServer.h"
#include "DeskEvent.h"
#include "alerts/AlertRequest.h"
#include "alerts/AlertSender.h"
#include "alerts/Journal.h"
#include "alerts/ReportFeed.h"
#include "common/TestMain.h"
#include "settings/gRegistry.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>

class TestAlertFormat : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QJsonObject SendOne(AlertConfig config, const AlertEvent &event)
    {
        AlertServer server;
        if (!server.start())
            return {};
        config.url = server.url(QStringLiteral("/lab-desks"));
        static int run = 0;
        AlertSender sender(m_dir.filePath(QStringLiteral("q%1.json").arg(++run)),
                           [config] { return config; });
        sender.enqueue(event);
        if (!QTest::qWaitFor([&] { return sender.pending() == 0; }, 20000))
            return {};
        const QList<QJsonObject> requests = server.requests();
        return requests.size() == 1 ? requests.first() : QJsonObject();
    }

private Q_SLOTS:
    void ntfyRequest_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("tags");
        QTest::newRow("alarm, token")
            << QStringLiteral("Mouse detected") << true << QStringLiteral("tk_abc")
            << QStringLiteral("5") << QStringLiteral("rotating_light,tarvo2");
        QTest::newRow("armed") << QStringLiteral("Alarm - Activated") << false << QString()
                               << QStringLiteral("3") << QStringLiteral("lock,tarvo2");
        QTest::newRow("disarmed") << QStringLiteral("Alarm - Stoped") << false << QString()
                                  << QStringLiteral("3") << QStringLiteral("unlock,tarvo2");
    }
    void ntfyRequest()
    {
        QFETCH(QString, message);
        QFETCH(bool, alarm);
        QFETCH(QString, token);
        QFETCH(QString, priority);
        QFETCH(QString, tags);
        AlertConfig config;
        config.token = token;
        const AlertEvent event = DeskEvent(message, alarm);
        const QJsonObject request = SendOne(config, event);
        QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/lab-desks"));
        QCOMPARE(request.value(QStringLiteral("body")).toString(), event.line);
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("X-Title")).toString(),
                 QStringLiteral("Tarvo2 on desk-7"));
        QCOMPARE(headers.value(QStringLiteral("X-Priority")).toString(), priority);
        QCOMPARE(headers.value(QStringLiteral("X-Tags")).toString(), tags);
        QCOMPARE(headers.value(QStringLiteral("Authorization")).toString(),
                 token.isEmpty() ? QString() : QStringLiteral("Bearer ") + token);
    }

    void ntfyTitleNotAscii()
    {
        AlertEvent event = DeskEvent(QStringLiteral("Mouse detected"), true);
        event.host = QStringLiteral("Työpöytä");
        AlertRequest request;
        AlertConfig config;
        config.url = QStringLiteral("https://ntfy.sh/x");
        QVERIFY(AlertRequest::Build(config, event, request, nullptr));
        const QByteArray title = request.request.rawHeader("X-Title");
        QVERIFY(title.startsWith("=?UTF-8?B?"));
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(title.mid(10).chopped(2))),
                 QStringLiteral("Tarvo2 on Työpöytä"));
    }

    void basicAuth_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("authorization");
        const QString plain = QStringLiteral("https://ntfy.example/desks");
        const QString withUser = QStringLiteral("https://owner:p%40ss@ntfy.example/desks");
        QTest::newRow("user info") << withUser << ""
                                   << ""
                                   << "Basic " + QByteArray("owner:p@ss").toBase64();
        QTest::newRow("user info wins") << withUser << "other"
                                        << "tk_x"
                                        << "Basic " + QByteArray("owner:p@ss").toBase64();
        QTest::newRow("user, password") << plain << "owner"
                                        << "pw"
                                        << "Basic " + QByteArray("owner:pw").toBase64();
        QTest::newRow("user, access token") << plain << "owner"
                                            << "tk_x" << QByteArray("Bearer tk_x");
        QTest::newRow("token only") << plain << ""
                                    << "pw" << QByteArray("Bearer pw");
        QTest::newRow("none") << plain << "owner"
                              << "" << QByteArray();
    }
    void basicAuth()
    {
        QFETCH(QString, url);
        QFETCH(QString, user);
        QFETCH(QString, token);
        QFETCH(QByteArray, authorization);
        AlertConfig config;
        config.url = url;
        config.user = user;
        config.token = token;
        AlertRequest request;
        QVERIFY(AlertRequest::Build(config, DeskEvent(QStringLiteral("Mouse detected"), true),
                                    request, nullptr));
        QCOMPARE(request.request.rawHeader("Authorization"), authorization);
        QCOMPARE(request.request.url().toString(), QStringLiteral("https://ntfy.example/desks"));
    }

    void controlCharactersRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("kind");
        QTest::newRow("token") << "token"
                               << "ntfy";
        QTest::newRow("URL") << "URL"
                             << "webhook";
        QTest::newRow("To") << "To"
                            << "telegram";
        QTest::newRow("User") << "User"
                              << "ntfy";
    }
    void controlCharactersRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, kind);
        AlertConfig config;
        config.kind = AlertConfig::KindFromName(kind);
        config.url = QStringLiteral("https://receiver.example/desks");
        config.token = QStringLiteral("123:abc");
        config.to = QStringLiteral("4242");
        config.user = QStringLiteral("owner");
        QString &value = field == QLatin1String("token") ? config.token
                         : field == QLatin1String("URL") ? config.url
                         : field == QLatin1String("To")  ? config.to
                                                         : config.user;
        AlertRequest request;
        QVERIFY(AlertRequest::Build(config, DeskEvent(QStringLiteral("Mouse"), true), request,
                                    nullptr));
        value.insert(3, QStringLiteral("\r\nX-Injected: 1"));
        QString problem;
        QVERIFY(!AlertRequest::Build(config, DeskEvent(QStringLiteral("Mouse"), true), request,
                                     &problem));
        QCOMPARE(problem, QStringLiteral("the %1 contains a line break or another control "
                                         "character")
                              .arg(field));
    }

    void retryAfter_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("seconds") << QByteArray(" 120 ") << qint64(120000);
        QTest::newRow("date") << QByteArray("Mon, 07 Dec 2026 10:00:30 GMT") << qint64(30000);
        QTest::newRow("past date") << QByteArray("Mon, 07 Dec 2026 09:00:00 GMT") << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << qint64(0);
        QTest::newRow("junk") << QByteArray("soon") << qint64(0);
    }
    void retryAfter()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, ms);
        const QDateTime now(QDate(2026, 12, 7), QTime(10, 0), QTimeZone::utc());
        QCOMPARE(AlertAnswer::RetryAfterMs(value, now), ms);
    }

    // Nothing but scheme, host and port of an address is ever shown.
    void shownAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no scheme")
            << QStringLiteral("ntfy.sh/my-secret-topic") << QStringLiteral("https://ntfy.sh");
        QTest::newRow("user, port, query")
            << QStringLiteral("http://u:pw@127.0.0.1:8080/hook?key=1")
            << QStringLiteral("http://127.0.0.1:8080");
        QTest::newRow("unreadable")
            << QStringLiteral("http://exa mple.org/%%/topic") << QStringLiteral("\"http://exa\"");
        QTest::newRow("in a text")
            << QStringLiteral("Error transferring https://ntfy.sh/topic-1 - server replied: x, "
                              "then http://10.0.0.5:81/b/c")
            << QStringLiteral("Error transferring https://ntfy.sh - server replied: x, then "
                              "http://10.0.0.5:81");
    }
    void shownAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const bool sentence = QString::fromLatin1(QTest::currentDataTag()) == "in a text";
        QCOMPARE(sentence ? AlertRequest::ShortenUrls(text) : AlertRequest::DisplayUrl(text),
                 shown);
    }

    void webhookJson()
    {
        AlertConfig config;
        config.kind = AlertConfig::Kind::Webhook;
        config.token = QStringLiteral("hook-token");
        const AlertEvent event = DeskEvent(QStringLiteral("Microphone detected \"loud\""), true);
        const QJsonObject request = SendOne(config, event);
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("Content-Type")).toString(),
                 QStringLiteral("application/json"));
        QCOMPARE(headers.value(QStringLiteral("Authorization")).toString(),
                 QStringLiteral("Bearer hook-token"));
        const QJsonObject body =
            QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8())
                .object();
        QCOMPARE(body.keys(), QString::fromLatin1("alarm event host line message text time title")
                                  .split(QLatin1Char(' ')));
        QCOMPARE(body.value(QStringLiteral("alarm")).toBool(), true);
        QCOMPARE(body.value(QStringLiteral("message")).toString(), event.line);
        QCOMPARE(body.value(QStringLiteral("text")).toString(),
                 QStringLiteral("Tarvo2 on desk-7: ") + event.line);
        QCOMPARE(body.value(QStringLiteral("host")).toString(), event.host);
        QCOMPARE(body.value(QStringLiteral("event")).toString(), event.event);
        QCOMPARE(body.value(QStringLiteral("line")).toString(), event.line);
        const QString time = body.value(QStringLiteral("time")).toString();
        static const QRegularExpression iso(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$"));
        QVERIFY2(iso.match(time).hasMatch(), qPrintable(time));
        QVERIFY(QDateTime::fromString(time, Qt::ISODate).isValid());
    }

    void configInStore()
    {
        QCOMPARE(AlertConfig::Load().enabled(), false);
        QCOMPARE(AlertConfig::Load().kind, AlertConfig::Kind::Ntfy);
        WriteRegString(AlertConfig::KeyPath, QStringLiteral("url"),
                       QStringLiteral(" http://10.0.0.5/desks "));
        WriteRegString(AlertConfig::KeyPath, QStringLiteral("Kind"), QStringLiteral("WebHook"));
        AlertConfig config = AlertConfig::Load();
        QCOMPARE(config.url, QStringLiteral("http://10.0.0.5/desks"));
        QCOMPARE(config.kind, AlertConfig::Kind::Webhook);
        config.kind = AlertConfig::Kind::Ntfy;
        config.token = QStringLiteral("t1");
        config.save();
        QCOMPARE(ReadRegString(AlertConfig::KeyPath, QStringLiteral("Kind")),
                 QStringLiteral("ntfy"));
        QCOMPARE(AlertConfig::Load().token, QStringLiteral("t1"));
        WriteRegString(AlertConfig::KeyPath, QStringLiteral("Kind"), QStringLiteral("pigeon"));
        QCOMPARE(AlertConfig::Load().kind, AlertConfig::Kind::Ntfy);
    }

    void feedMarksAlarmAndArmed()
    {
        bool switchOn = true;
        QList<AlertEvent> kept;
        ReportFeed feed(
            [&](const QString &message) {
                return switchOn || message == QLatin1String("Alarm - Stoped");
            },
            [&kept](const AlertEvent &event) { kept << event; });
        QSignalSpy lines(&feed, &ReportFeed::line);
        feed.lineWritten(QStringLiteral("Alarm - Activated"),
                         QStringLiteral("[..] Alarm - Activated"));
        feed.alarmAccepted(QStringLiteral("Mouse detected"));
        feed.lineWritten(QStringLiteral("Mouse detected"), QStringLiteral("[..] Mouse detected"));
        feed.alarmRaised(QStringLiteral("Mouse detected"));
        // The report dropped the repeated line of an accepted alarm.
        feed.alarmAccepted(QStringLiteral("Wrong PIN"));
        feed.alarmRaised(QStringLiteral("Wrong PIN"));
        // The program's own deterrent pages no one, also when it repeats.
        for (int i = 0; i < 2; ++i) {
            feed.alarmAccepted(QStringLiteral("Alarm simulated"));
            if (i == 0)
                feed.lineWritten(QStringLiteral("Alarm simulated"),
                                 QStringLiteral("[..] Alarm simulated"));
            feed.alarmRaised(QStringLiteral("Alarm simulated"));
        }
        switchOn = false;
        feed.lineWritten(QStringLiteral("Alarm - Stoped"), QStringLiteral("[..] Alarm - Stoped"));
        feed.lineWritten(QStringLiteral("Sound added"), QStringLiteral("[..] Sound added"));
        // Armed lines are kept at once, before the report file gets them.
        QStringList keptEvents;
        QList<bool> keptAlarms;
        for (const AlertEvent &event : kept) {
            keptEvents << event.event;
            keptAlarms << event.alarm;
        }
        QCOMPARE(keptEvents,
                 (QStringList{QStringLiteral("Alarm - Activated"), QStringLiteral("Mouse detected"),
                              QStringLiteral("Wrong PIN"), QStringLiteral("Alarm simulated"),
                              QStringLiteral("Alarm - Stoped")}));
        QCOMPARE(keptAlarms, (QList<bool>{false, true, true, false, false}));
        QVERIFY(kept.at(2).line.endsWith(QStringLiteral("] Wrong PIN")));
        QCOMPARE(lines.size(), 0); // the journal's signal waits for the event loop
        QTRY_COMPARE(lines.size(), 6);
        QList<bool> alarms, armed;
        for (const QList<QVariant> &args : lines) {
            alarms << args.at(0).value<AlertEvent>().alarm;
            armed << args.at(1).toBool();
        }
        QCOMPARE(alarms, (QList<bool>{false, true, true, false, false, false}));
        QCOMPARE(armed, (QList<bool>{true, true, true, true, true, false}));
        QCOMPARE(lines.at(1).at(0).value<AlertEvent>().line, QStringLiteral("[..] Mouse detected"));
    }

    void journalFields_data()
    {
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<QByteArray>("priority");
        QTest::newRow("alarm") << true << QByteArray("PRIORITY=4");
        QTest::newRow("other") << false << QByteArray("PRIORITY=6");
    }
    void journalFields()
    {
        QFETCH(bool, alarm);
        QFETCH(QByteArray, priority);
        QList<QByteArray> seen;
        Journal::SetSinkForTests([&](const QList<QByteArray> &fields) { seen = fields; });
        Journal::Write(QStringLiteral("Mouse\ndetected"), QStringLiteral("[07.12.26 10:00] Mouse"),
                       alarm);
        Journal::SetSinkForTests({});
        QCOMPARE(seen, (QList<QByteArray>{priority, "SYSLOG_IDENTIFIER=tarvo2",
                                          "TARVO2_EVENT=Mouse detected",
                                          "MESSAGE=[07.12.26 10:00] Mouse"}));
    }
};

TARVO_TEST_MAIN(TestAlertFormat)
#include "tst_alertformat.moc"
