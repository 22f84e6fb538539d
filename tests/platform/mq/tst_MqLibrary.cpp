// The queue library replacement (win32_mq.dll in front of win32_rabbitmq.dll), bound by
// the module's loader and driven through its forwarders against a real RabbitMQ node:
// choosing the implementation, what a send promises, what a broker restart costs, the
// listeners, queue administration, and what fails without harm.
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <mutex>
#include <thread>
#include <vector>

#include "BurnLibBinding.h"
#include "CLS_TinyHttpServer.h"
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

QByteArray Unique(const char* _szPrefix)
{
    return _szPrefix + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).left(8);
}

// Publishes a text the way the module does (length without the terminator).
int Send(long long _llProducer, QByteArray _qbaText)
{
    mq_msg_t stMsg{0, 0, _qbaText.size(), _qbaText.data()};
    return mq_producer_send(_llProducer, &stMsg, nullptr);
}

// What a consumer's listener received (tag 0: the plain listener), on its delivery
// thread. The _ex listener acknowledges the odd tags only.
struct Received
{
    std::mutex mutex;
    QList<QByteArray> qlistBodies;
    QList<long long> qlistTags;
    long long llConsumer = -1;

    static void OnMessage(const char* _szMsg, int _iLen, void* _pUser) { OnMessageEx(0, _szMsg, _iLen, _pUser); }
    static void OnMessageEx(long long _llTag, const char* _szMsg, int _iLen, void* _pUser)
    {
        Received* pReceived = static_cast<Received*>(_pUser);
        if (_llTag % 2 == 1)
            mq_consume_ack(pReceived->llConsumer, _llTag);
        std::lock_guard<std::mutex> lock(pReceived->mutex);
        pReceived->qlistTags << _llTag;
        pReceived->qlistBodies << QByteArray(_szMsg, _iLen);
    }
    QList<QByteArray> Bodies()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return qlistBodies;
    }
};
}  // namespace

class tst_MqLibrary : public QObject
{
    Q_OBJECT

    CLS_TestBroker m_broker;
    CLS_TestAmqpClient m_client;
    const QByteArray m_qbaExchange = Unique("burn.ex.");
    const QByteArray m_qbaQueue = Unique("burn.q.");
    QList<long long> m_qlistMqs;  // destroyed after each test

    QJsonObject BrokerJson(int _iReconnect = 1) const
    {
        return QJsonObject{{"ip", "127.0.0.1"}, {"port", m_broker.Port()}, {"username", "guest"},
                           {"password", "guest"}, {"is_reconnect", _iReconnect}, {"timeout_ms", n_TimeoutMs}};
    }
    long long NewMq()
    {
        m_qlistMqs << mq_create_mq(1);
        return m_qlistMqs.last();
    }
    // A connected broker handle, or -1.
    long long Connect(const QJsonObject& _qjsonBroker)
    {
        const long long llMq = NewMq();
        return mq_connection_create_ex(llMq, Json(_qjsonBroker).constData()) ? llMq : -1;
    }
    long long Producer(long long _llMq, const QByteArray& _qbaExchange, const QByteArray& _qbaKey = "burn.status")
    {
        const QJsonObject qjsonCfg{{"exchange_name", QString(_qbaExchange)}, {"routing_key", QString(_qbaKey)}};
        return mq_producer_create(_llMq, Json(qjsonCfg).constData());
    }
    long long Consumer(long long _llMq)
    {
        return mq_consumer_create(_llMq, Json({{"queue_name", QString(m_qbaQueue)}}).constData());
    }
    // The bodies in the test queue now, in order; each must be persistent.
    QList<QByteArray> Drain()
    {
        QList<QByteArray> qlistBodies;
        for (const TestAmqpMessage& msg : m_client.Drain(m_qbaQueue))
            qlistBodies << (msg.iDeliveryMode == 2 ? msg.qbaBody : "not persistent: " + msg.qbaBody);
        return qlistBodies;
    }

private slots:
    void initTestCase()
    {
        BURN_ACQUIRE_BROKER(m_broker);
        QVERIFY(m_client.Connect(m_broker.Port()));
        QVERIFY(m_client.DeclareExchange(m_qbaExchange));
        QVERIFY(m_client.DeclareQueue(m_qbaQueue, m_qbaExchange, "burn.status"));
        QVERIFY(mq_init(QCoreApplication::applicationDirPath().toLocal8Bit().constData()));
    }
    void cleanupTestCase()
    {
        m_client.DeleteQueue(m_qbaQueue);
        m_client.DeleteExchange(m_qbaExchange);
    }
    void init() { QVERIFY(m_client.Purge(m_qbaQueue)); }
    void cleanup()
    {
        for (long long llMq : m_qlistMqs)
            mq_destroy_mq(llMq);
        m_qlistMqs.clear();
    }

    // Runs first: the front has no implementation until mq_set_lib picks one, once.
    void implementationSelection()
    {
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

    // A send returns once the broker confirmed it: the message is in the queue already.
    // The record's length counts, not the text's terminator.
    void sendsArrivePersistentAndInOrder()
    {
        const long long llProducer = Producer(Connect(BrokerJson()), m_qbaExchange);
        QVERIFY(llProducer > 0);
        const QList<QByteArray> qlistTexts{R"({"cmd":"RobotStatus","param":{"ink":[80,75]}})",
                                           QString::fromUtf8("刻录任务超时").toUtf8(), QByteArray(70000, 'x'), ""};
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
        QCOMPARE(Drain(), qlistTexts + QList<QByteArray>{"status"});
    }

    // The broker closes the channel of a publish to a missing exchange; the same
    // producer opens a new one for its next send, and its neighbour is unharmed.
    void missingExchangeFailsAndTheProducerRecovers()
    {
        const long long llMq = Connect(BrokerJson());
        const QByteArray qbaLate = Unique("burn.late.");
        const long long llLate = Producer(llMq, qbaLate);
        const long long llGood = Producer(llMq, m_qbaExchange);
        QVERIFY(llLate > 0 && llGood > 0);
        QCOMPARE(Send(llLate, "lost"), 0);
        QCOMPARE(Send(llGood, "good"), 1);
        QVERIFY(m_client.DeclareExchange(qbaLate) && m_client.DeclareQueue(m_qbaQueue, qbaLate, "burn.status"));
        QCOMPARE(Send(llLate, "late"), 1);
        QCOMPARE(Send(llGood, "good again"), 1);
        QVERIFY(m_client.DeleteExchange(qbaLate));
        QCOMPARE(Drain(), (QList<QByteArray>{"good", "late", "good again"}));
    }

    void refusedConnections_data()
    {
        QTest::addColumn<QByteArray>("qbaJson");
        const auto addChanged = [this](const char* _szRow, const QString& _qstrKey, const QJsonValue& _qjsonValue) {
            QJsonObject qjsonBroker = BrokerJson();
            qjsonBroker[_qstrKey] = _qjsonValue;
            QTest::newRow(_szRow) << Json(qjsonBroker);
        };
        QTest::newRow("not a JSON object") << QByteArray("[1,2]");
        addChanged("no ip", "ip", "");
        addChanged("port 65536", "port", 65536);
        addChanged("wrong password", "password", "wrong");
        addChanged("missing vhost", "vhost", "/missing");
        addChanged("broker down", "port", CLS_TinyHttpServer::ClosedPort());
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
        QCOMPARE(Producer(llMq, m_qbaExchange), -1LL);
        QCOMPARE(mq_connection_create_ex(llMq, Json(BrokerJson()).constData()), 1);
    }

    void unknownHandlesAndTextsFailQuietly()
    {
        const long long llMq = Connect(BrokerJson());
        const long long llNone = 987654;
        const QVector<long long> qvecResults = {
            mq_connection_create_ex(llNone, Json(BrokerJson()).constData()), mq_connection_create_ex(llMq, nullptr),
            mq_connection_create(llMq, "http://127.0.0.1/"), mq_connection_destroy(llNone),
            mq_producer_destroy(llNone), Send(llNone, "x"), mq_consumer_destroy(llNone), mq_consume_ack(llNone, 1),
            mq_consumer_set_listener(llNone, &Received::OnMessage, nullptr),
            mq_opt_queue(llNone, R"({"op":"purge","queue_name":"q"})"),
            mq_opt_queue(llMq, R"({"op":"rename","queue_name":"q"})")};
        QCOMPARE(qvecResults, QVector<long long>(qvecResults.size(), 0));
        const QVector<long long> qvecHandles = {Producer(llNone, m_qbaExchange), mq_producer_create(llMq, "exchange"),
                                               mq_producer_create(llMq, nullptr), mq_consumer_create(llMq, "{}")};
        QCOMPARE(qvecHandles, QVector<long long>(qvecHandles.size(), -1));
    }

    // Handles made on a broker handle die with it; a closed connection is not reopened
    // behind the caller's back, but a new one serves the old producer. By URI too.
    void connectionLifetime()
    {
        const long long llMq = NewMq();
        const QByteArray qbaUri = "amqp://guest:guest@127.0.0.1:" + QByteArray::number(m_broker.Port()) + "/";
        QCOMPARE(mq_connection_create(llMq, qbaUri.constData()), 1);
        const long long llProducer = Producer(llMq, m_qbaExchange);
        QCOMPARE(Send(llProducer, "by uri"), 1);
        QCOMPARE(mq_connection_destroy(llMq), 1);
        QCOMPARE(Send(llProducer, "after close"), 0);
        QCOMPARE(mq_connection_create_ex(llMq, Json(BrokerJson()).constData()), 1);
        QCOMPARE(Send(llProducer, "new connection"), 1);
        QCOMPARE(mq_destroy_mq(llMq), 1);
        QCOMPARE(Send(llProducer, "after destroy"), 0);
        QCOMPARE(mq_producer_destroy(llProducer), 0);
        QCOMPARE(mq_connection_create_ex(llMq, Json(BrokerJson()).constData()), 0);
        QCOMPARE(Drain(), (QList<QByteArray>{"by uri", "new connection"}));
    }

    // Each thread's messages arrive, in its own order.
    void concurrentSendsOnOneProducer()
    {
        const long long llProducer = Producer(Connect(BrokerJson()), m_qbaExchange);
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
        const QList<QByteArray> qlistBodies = Drain();
        QCOMPARE(qlistBodies.size(), 4 * 50);
        std::vector<int> vecNext(4, 0);
        for (const QByteArray& qbaBody : qlistBodies)
            QCOMPARE(qbaBody.split(':')[1].toInt(), vecNext[qbaBody.split(':')[0].toInt()]++);
    }

    // Without "is_reconnect" the connection stays gone after a broker restart (that a
    // reconnecting one survives it: tst_CLS_MqHelper). Persistent messages outlive it.
    void brokerRestartWithoutReconnect()
    {
        const long long llProducer = Producer(Connect(BrokerJson(0)), m_qbaExchange);
        QCOMPARE(Send(llProducer, "before"), 1);
        QVERIFY(m_broker.StopApp());
        QElapsedTimer qtimer;
        qtimer.start();
        QCOMPARE(Send(llProducer, "while down"), 0);
        QVERIFY2(qtimer.elapsed() < n_FailBoundMs, qPrintable(QString::number(qtimer.elapsed())));
        QVERIFY(m_broker.StartApp());
        QVERIFY(m_client.Connect(m_broker.Port()));  // the restart dropped the checking client too
        QCOMPARE(Send(llProducer, "after"), 0);
        QCOMPARE(Drain(), QList<QByteArray>{"before"});
    }

    // The plain listener's messages are acknowledged for it; with the _ex listener only
    // those the listener acknowledges leave the queue. One listener per consumer.
    void consumerListeners()
    {
        const long long llMq = Connect(BrokerJson());
        const long long llProducer = Producer(llMq, m_qbaExchange);
        Received stPlain;
        const long long llConsumer = Consumer(llMq);
        QVERIFY(llConsumer > 0);
        QCOMPARE(mq_consumer_set_listener(llConsumer, &Received::OnMessage, &stPlain), 1);
        QCOMPARE(mq_consumer_set_listener(llConsumer, &Received::OnMessage, &stPlain), 0);
        QCOMPARE(Send(llProducer, "plain 0"), 1);
        QCOMPARE(Send(llProducer, "plain 1"), 1);
        QTRY_COMPARE(stPlain.Bodies(), (QList<QByteArray>{"plain 0", "plain 1"}));
        QCOMPARE(mq_consumer_destroy(llConsumer), 1);

        Received stEx;
        stEx.llConsumer = Consumer(llMq);
        QCOMPARE(mq_consumer_set_listener_ex(stEx.llConsumer, &Received::OnMessageEx, &stEx), 1);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(Send(llProducer, "ex " + QByteArray::number(i)), 1);
        QTRY_COMPARE(stEx.Bodies().size(), 4);
        QCOMPARE(mq_consumer_destroy(stEx.llConsumer), 1);  // its delivery thread has ended
        QCOMPARE(stEx.qlistTags, (QList<long long>{1, 2, 3, 4}));
        QList<QByteArray> qlistLeft;  // returned to the queue when the consumer went
        TestAmqpMessage msg;
        while (m_client.Get(m_qbaQueue, msg, qlistLeft.size() < 2 ? 5000 : 0))
            qlistLeft << msg.qbaBody;
        QCOMPARE(qlistLeft, (QList<QByteArray>{"ex 1", "ex 3"}));
    }

    // A refused request leaves the connection usable.
    void queueAdministration()
    {
        const long long llMq = Connect(BrokerJson());
        const QString qstrQueue = Unique("burn.opt.");
        const QJsonObject qjsonDeclare{{"op", "declare"}, {"queue_name", qstrQueue},
                                       {"exchange_name", QString(m_qbaExchange)}, {"routing_key", "burn.opt"}};
        const QByteArray qbaPurge = Json({{"op", "purge"}, {"queue_name", qstrQueue}});
        QCOMPARE(mq_opt_queue(llMq, Json(qjsonDeclare).constData()), 1);
        const long long llProducer = Producer(llMq, m_qbaExchange, "burn.opt");
        QCOMPARE(Send(llProducer, "to the new queue"), 1);
        TestAmqpMessage msg;
        QVERIFY(m_client.Get(qstrQueue.toUtf8(), msg));
        QCOMPARE(msg.qbaBody, QByteArray("to the new queue"));
        QCOMPARE(Send(llProducer, "purged"), 1);
        QCOMPARE(mq_opt_queue(llMq, qbaPurge.constData()), 1);
        QVERIFY(!m_client.Get(qstrQueue.toUtf8(), msg, 0));
        QCOMPARE(mq_opt_queue(llMq, Json({{"op", "delete"}, {"queue_name", qstrQueue}}).constData()), 1);
        QCOMPARE(mq_opt_queue(llMq, qbaPurge.constData()), 0);  // gone
        QCOMPARE(Send(llProducer, "still fine"), 1);
    }
};

QTEST_GUILESS_MAIN(tst_MqLibrary)
#include "tst_MqLibrary.moc"
