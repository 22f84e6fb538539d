// The queue library replacement (win32_mq.dll in front of win32_rabbitmq.dll), bound by
// the module's loader and driven through its forwarders against a real RabbitMQ node:
// choosing the implementation, what a send promises, the connection's lifetime, what a
// broker restart costs, queue administration, the listeners, and what fails without harm.
#include <QtTest>

#include <mutex>
#include <thread>
#include <vector>

#include "BurnLibBinding.h"
#include "TestBroker.h"

namespace
{
const int n_TimeoutMs = 2000;  // "timeout_ms" of the test connections
// A failed call may wait for one connection attempt and one confirm at most.
const int n_FailBoundMs = 2 * n_TimeoutMs + 1000;

QByteArray Json(const QJsonObject& _qjsonObj)
{
    return QJsonDocument(_qjsonObj).toJson(QJsonDocument::Compact);
}

// Publishes a text the way the module does (length without the terminator).
int Send(long long _llProducer, QByteArray _qbaText)
{
    mq_msg_t stMsg{0, 0, _qbaText.size(), _qbaText.data()};
    return mq_producer_send(_llProducer, &stMsg, nullptr);
}

// What a consumer's listener received, on its delivery thread: "<tag> <body>", tag 0
// for the plain listener. The _ex listener acknowledges the odd tags only.
struct Received
{
    std::mutex mutex;
    QList<QByteArray> qlistMessages;
    long long llConsumer = -1;

    static void OnMessage(const char* _szMsg, int _iLen, void* _pUser)
    {
        OnMessageEx(0, _szMsg, _iLen, _pUser);
    }
    static void OnMessageEx(long long _llTag, const char* _szMsg, int _iLen, void* _pUser)
    {
        Received* pReceived = static_cast<Received*>(_pUser);
        if (_llTag % 2 == 1)
            mq_consume_ack(pReceived->llConsumer, _llTag);
        std::lock_guard<std::mutex> lock(pReceived->mutex);
        pReceived->qlistMessages << QByteArray::number(_llTag) + ' ' + QByteArray(_szMsg, _iLen);
    }
    QList<QByteArray> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return qlistMessages;
    }
};
}  // namespace

class tst_MqLibrary : public QObject
{
    Q_OBJECT

    CLS_TestBroker m_broker{"burn.ex."};
    QList<long long> m_qlistMqs;  // destroyed after each test

    QByteArray BrokerJson(int _iReconnect = 1) const
    {
        return Json({{"ip", "127.0.0.1"}, {"port", m_broker.Port()}, {"username", "guest"},
                     {"password", "guest"}, {"is_reconnect", _iReconnect}, {"timeout_ms", n_TimeoutMs}});
    }
    long long NewMq()
    {
        m_qlistMqs << mq_create_mq(1);
        return m_qlistMqs.last();
    }
    // A connected broker handle, or -1.
    long long Connect(int _iReconnect = 1)
    {
        const long long llMq = NewMq();
        return mq_connection_create_ex(llMq, BrokerJson(_iReconnect).constData()) ? llMq : -1;
    }
    // A producer to the test's exchange, or to the one named.
    long long Producer(long long _llMq, QString _qstrExchange = {}, const QString& _qstrKey = "burn.status")
    {
        if (_qstrExchange.isEmpty())
            _qstrExchange = m_broker.qbaExchange;
        const QByteArray qbaCfg = Json({{"exchange_name", _qstrExchange}, {"routing_key", _qstrKey}});
        return mq_producer_create(_llMq, qbaCfg.constData());
    }

private slots:
    // The front has no implementation until mq_set_lib picks one, once.
    void initTestCase()
    {
        BURN_OPEN_BROKER(m_broker, "burn.status");
        QVERIFY(mq_init(QCoreApplication::applicationDirPath().toLocal8Bit().constData()));
        QCOMPARE(mq_create_mq(1), -1LL);
        QCOMPARE(mq_producer_create(1, "{}"), -1LL);
        QCOMPARE(Send(1, "x"), 0);
        QCOMPARE(mq_set_lib(2, "win32_rabbitmq.dll"), 0);
        QCOMPARE(mq_set_lib(1, nullptr), 0);
        QCOMPARE(mq_set_lib(1, "no_such_mq.dll"), 0);
        QCOMPARE(mq_create_mq(1), -1LL);
        QCOMPARE(mq_set_lib(1, "win32_rabbitmq.dll"), 1);
        QCOMPARE(mq_set_lib(1, "win32_rabbitmq.dll"), 1);
        QCOMPARE(mq_set_lib(1, "win32_other.dll"), 0);
        QCOMPARE(mq_create_mq(2), -1LL);
        const long long llMq = mq_create_mq(1);
        QVERIFY(llMq > 0);
        QCOMPARE(mq_destroy_mq(llMq), 1);
        QCOMPARE(mq_destroy_mq(llMq), 0);
    }
    void init() { QVERIFY(m_broker.Purge()); }
    void cleanup()
    {
        for (long long llMq : m_qlistMqs)
            mq_destroy_mq(llMq);
        m_qlistMqs.clear();
    }

    // A send returns once the broker confirmed it; the record's length counts. After a
    // publish to a missing exchange the producer opens a new channel. A closed connection
    // is not reopened behind the caller's back, but a new one serves the old producer;
    // handles die with their broker handle, and only those. Unknown handles and texts fail.
    void sendsAndConnectionLifetime()
    {
        const long long llMq = NewMq();
        const QByteArray qbaUri = "amqp://guest:guest@127.0.0.1:" + QByteArray::number(m_broker.Port()) + "/";
        QCOMPARE(mq_connection_create(llMq, qbaUri.constData()), 1);
        const long long llProducer = Producer(llMq);
        const QByteArray qbaLate = UniqueName("burn.late.");
        const long long llLate = Producer(llMq, qbaLate);
        QVERIFY(llProducer > 0 && llLate > 0);
        const QList<QByteArray> qlistTexts{R"({"cmd":"RobotStatus","param":{"ink":[80,75]}})",
                                           QString("刻录任务超时").toUtf8(), QByteArray(70000, 'x'), ""};
        for (const QByteArray& qbaText : qlistTexts)
            QCOMPARE(Send(llProducer, qbaText), 1);
        char szText[] = "status{trailing}";
        mq_msg_t stMsg{0, 0, 6, szText};
        QCOMPARE(mq_producer_send(llProducer, &stMsg, this), 1);
        stMsg.iLen = -1;
        QCOMPARE(mq_producer_send(llProducer, &stMsg, nullptr), 0);
        stMsg = mq_msg_t{0, 0, 0, nullptr};
        QCOMPARE(mq_producer_send(llProducer, &stMsg, nullptr), 0);
        QCOMPARE(mq_producer_send(llProducer, nullptr, nullptr), 0);
        QCOMPARE(Send(llLate, "lost"), 0);
        QCOMPARE(Send(llProducer, "good"), 1);
        QVERIFY(m_broker.Declare(qbaLate, "burn.status"));
        QCOMPARE(Send(llLate, "late"), 1);
        QCOMPARE(m_broker.Drain(), (qlistTexts + QList<QByteArray>{"status", "good", "late"}));

        QCOMPARE(mq_connection_destroy(llMq), 1);
        QCOMPARE(Send(llProducer, "after close"), 0);
        QCOMPARE(mq_connection_create_ex(llMq, BrokerJson().constData()), 1);
        QCOMPARE(Send(llProducer, "new connection"), 1);
        const long long llOtherMq = Connect();
        const long long llOther = Producer(llOtherMq);
        QCOMPARE(mq_destroy_mq(llMq), 1);
        QCOMPARE(Send(llProducer, "after destroy"), 0);
        QCOMPARE(Send(llOther, "other handle"), 1);
        QCOMPARE(m_broker.Drain(), (QByteArrayList{"new connection", "other handle"}));

        const QVector<long long> qvecResults = {
            mq_connection_create_ex(llMq, BrokerJson().constData()),
            mq_connection_create_ex(llOtherMq, nullptr),
            mq_connection_create(llOtherMq, "http://127.0.0.1/"), mq_connection_destroy(llMq),
            mq_producer_destroy(llProducer), mq_consumer_destroy(llMq), mq_consume_ack(llMq, 1),
            mq_consumer_set_listener(llMq, &Received::OnMessage, nullptr),
            mq_opt_queue(llMq, R"({"op":"purge","queue_name":"q"})"),
            mq_opt_queue(llOtherMq, R"({"op":"rename","queue_name":"q"})")};
        QCOMPARE(qvecResults, QVector<long long>(qvecResults.size(), 0));
        const QVector<long long> qvecHandles = {Producer(llMq), mq_producer_create(llOtherMq, "exchange"),
                                               mq_producer_create(llOtherMq, nullptr),
                                               mq_consumer_create(llOtherMq, "{}")};
        QCOMPARE(qvecHandles, QVector<long long>(qvecHandles.size(), -1));
    }

    // Each thread's messages arrive, in its own order.
    void concurrentSendsOnOneProducer()
    {
        const long long llProducer = Producer(Connect());
        QVERIFY(llProducer > 0);
        std::vector<int> vecSent(4, 0);
        std::vector<std::thread> vecThreads;
        for (int t = 0; t < 4; ++t) {
            vecThreads.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i)
                    vecSent[t] += Send(llProducer, QByteArray::number(t) + ":" + QByteArray::number(i));
            });
        }
        for (std::thread& thread : vecThreads)
            thread.join();
        QCOMPARE(vecSent, std::vector<int>(4, 50));
        const QList<QByteArray> qlistBodies = m_broker.Drain();
        QCOMPARE(qlistBodies.size(), 4 * 50);
        std::vector<int> vecNext(4, 0);
        for (const QByteArray& qbaBody : qlistBodies)
            QCOMPARE(qbaBody.split(':')[1].toInt(), vecNext[qbaBody.split(':')[0].toInt()]++);
    }

    void refusedConnections_data()
    {
        QTest::addColumn<QByteArray>("qbaJson");
        const auto addChanged = [this](const char* _szRow, const QString& _qstrKey, QJsonValue _qjsonTo) {
            QJsonObject qjsonBroker = QJsonDocument::fromJson(BrokerJson()).object();
            qjsonBroker[_qstrKey] = _qjsonTo;
            QTest::newRow(_szRow) << Json(qjsonBroker);
        };
        QTest::newRow("not a JSON object") << QByteArray("[1,2]");
        addChanged("no ip", "ip", "");
        addChanged("port 65536", "port", 65536);
        addChanged("wrong password", "password", "wrong");
        addChanged("missing vhost", "vhost", "/missing");
        addChanged("broker down", "port", ClosedPort());
    }
    // Never connected: nothing to make a producer on, nothing to reconnect to.
    void refusedConnections()
    {
        QFETCH(QByteArray, qbaJson);
        const long long llMq = NewMq();
        QElapsedTimer qtimer;
        qtimer.start();
        QCOMPARE(mq_connection_create_ex(llMq, qbaJson.constData()), 0);
        QVERIFY2(qtimer.elapsed() < n_FailBoundMs, qPrintable(QString::number(qtimer.elapsed())));
        QCOMPARE(Producer(llMq), -1LL);
        QCOMPARE(mq_connection_create_ex(llMq, BrokerJson().constData()), 1);
    }

    void brokerGoesAway_data()
    {
        QTest::addColumn<bool>("blRestart");  // or the broker closes the connections
        QTest::addColumn<int>("iReconnect");
        QTest::addColumn<QByteArrayList>("qlistArrived");
        const QByteArrayList qlistBoth{"before", "after"};
        QTest::newRow("restart, is_reconnect 0: gone for good") << true << 0 << QByteArrayList{"before"};
        QTest::newRow("restart, is_reconnect 1: a new connection after it") << true << 1 << qlistBoth;
        QTest::newRow("connections closed, is_reconnect 1") << false << 1 << qlistBoth;
    }
    // Sends fail while the broker is down; afterwards only a connection that asked for
    // reconnection sends again. Persistent messages outlive a restart.
    void brokerGoesAway()
    {
        QFETCH(bool, blRestart);
        QFETCH(int, iReconnect);
        QFETCH(QByteArrayList, qlistArrived);
        const long long llProducer = Producer(Connect(iReconnect));
        QCOMPARE(Send(llProducer, "before"), 1);
        if (blRestart) {
            QVERIFY(m_broker.StopApp());
            QElapsedTimer qtimer;
            qtimer.start();
            QCOMPARE(Send(llProducer, "while down"), 0);
            QVERIFY2(qtimer.elapsed() < n_FailBoundMs, qPrintable(QString::number(qtimer.elapsed())));
            QVERIFY(m_broker.StartApp());
        } else {
            QVERIFY(m_broker.CloseConnections());
        }
        QCOMPARE(Send(llProducer, "after"), iReconnect);
        QCOMPARE(m_broker.Drain(), qlistArrived);
    }

    // Queues declared, purged and deleted on request (a refused request leaves the connection
    // usable). The plain listener's messages are acknowledged for it; with the _ex listener
    // only those it acknowledges leave the queue. One listener per consumer.
    void queuesAndListeners()
    {
        const long long llMq = Connect();
        const QString qstrQueue = UniqueName("burn.opt.");
        const QJsonObject qjsonDeclare{{"op", "declare"},
                                       {"queue_name", qstrQueue},
                                       {"exchange_name", QString(m_broker.qbaExchange)},
                                       {"routing_key", "opt"}};
        QCOMPARE(mq_opt_queue(llMq, Json(qjsonDeclare).constData()), 1);
        const long long llProducer = Producer(llMq, {}, "opt");
        const QByteArray qbaCfg = Json({{"queue_name", qstrQueue}});
        Received stPlain;
        stPlain.llConsumer = mq_consumer_create(llMq, qbaCfg.constData());
        QCOMPARE(mq_consumer_set_listener(stPlain.llConsumer, &Received::OnMessage, &stPlain), 1);
        QCOMPARE(mq_consumer_set_listener_ex(stPlain.llConsumer, &Received::OnMessageEx, &stPlain), 0);
        QCOMPARE(Send(llProducer, "plain"), 1);
        QTRY_COMPARE(stPlain.Messages(), QList<QByteArray>{"0 plain"});
        QCOMPARE(mq_consumer_destroy(stPlain.llConsumer), 1);

        Received stEx;
        stEx.llConsumer = mq_consumer_create(llMq, qbaCfg.constData());
        QCOMPARE(mq_consumer_set_listener_ex(stEx.llConsumer, &Received::OnMessageEx, &stEx), 1);
        for (const char* szText : {"a", "b", "c", "d"})
            QCOMPARE(Send(llProducer, szText), 1);
        QTRY_COMPARE(stEx.Messages().size(), 4);
        QCOMPARE(mq_consumer_destroy(stEx.llConsumer), 1);  // its delivery thread has ended
        QCOMPARE(stEx.qlistMessages, (QList<QByteArray>{"1 a", "2 b", "3 c", "4 d"}));
        QList<QByteArray> qlistLeft;  // returned to the queue when the consumer went
        QByteArray qbaBody;
        while (qlistLeft.size() < 2 && m_broker.Get(qbaBody, 5000, qstrQueue.toUtf8()))
            qlistLeft << qbaBody;
        QCOMPARE(qlistLeft, (QList<QByteArray>{"b", "d"}));

        const QByteArray qbaPurge = Json({{"op", "purge"}, {"queue_name", qstrQueue}});
        QCOMPARE(Send(llProducer, "purged"), 1);
        QCOMPARE(mq_opt_queue(llMq, qbaPurge.constData()), 1);
        QVERIFY(!m_broker.Get(qbaBody, 0, qstrQueue.toUtf8()));
        QCOMPARE(mq_opt_queue(llMq, Json({{"op", "delete"}, {"queue_name", qstrQueue}}).constData()), 1);
        QCOMPARE(mq_opt_queue(llMq, qbaPurge.constData()), 0);  // gone
        QCOMPARE(Send(llProducer, "still fine"), 1);
    }
};

QTEST_GUILESS_MAIN(tst_MqLibrary)
#include "tst_MqLibrary.moc"
