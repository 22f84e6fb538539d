// The queue library replacement (win32_mq.dll in front of win32_rabbitmq.dll) against
// a real RabbitMQ node: what a send promises, what survives a broker restart, and
// what fails without harm.
#include <QtTest>

#include "MqApi.h"
#include "TestBroker.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QUuid>

#include <mutex>
#include <thread>
#include <vector>

namespace {

const int n_TimeoutMs = 2000;  // "timeout_ms" of the test connections
// A failed send may wait for one connection attempt and one confirm at most.
const int n_FailBoundMs = 2 * n_TimeoutMs + 1000;

QByteArray Compact(const QJsonObject& _qjsonObj)
{
    return QJsonDocument(_qjsonObj).toJson(QJsonDocument::Compact);
}

// Messages received by a consumer's listener, on its delivery thread.
struct ReceivedMessages
{
    std::mutex mutex;
    QList<QByteArray> qlistBodies;
    QList<long long> qlistTags;
    MqApi* pApi = nullptr;
    long long llConsumer = -1;
    bool blAckOdd = false;  // _ex listener: acknowledge only the odd tags

    int Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return qlistBodies.size();
    }
    QList<QByteArray> Bodies()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return qlistBodies;
    }
    QList<long long> Tags()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return qlistTags;
    }
};

void OnMessage(const char* _szMsg, int _iLen, void* _pUser)
{
    auto* pReceived = static_cast<ReceivedMessages*>(_pUser);
    std::lock_guard<std::mutex> lock(pReceived->mutex);
    pReceived->qlistBodies << QByteArray(_szMsg, _iLen);
}

void OnMessageEx(long long _llTag, const char* _szMsg, int _iLen, void* _pUser)
{
    auto* pReceived = static_cast<ReceivedMessages*>(_pUser);
    if (pReceived->blAckOdd && (_llTag % 2) == 1)
        pReceived->pApi->consume_ack(pReceived->llConsumer, _llTag);
    std::lock_guard<std::mutex> lock(pReceived->mutex);
    pReceived->qlistBodies << QByteArray(_szMsg, _iLen);
    pReceived->qlistTags << _llTag;
}

} // namespace

class tst_MqLibrary : public QObject
{
    Q_OBJECT

private:
    CLS_TestBroker m_broker;
    CLS_TestAmqpClient m_client;
    MqApi m_api;
    QByteArray m_qbaExchange;
    QByteArray m_qbaQueue;
    const QByteArray m_qbaKey = "burn.status";
    QList<long long> m_qlistMqs;  // destroyed after each test

    QJsonObject BrokerJson(int _iReconnect = 1) const
    {
        return QJsonObject{{"ip", "127.0.0.1"},        {"port", m_broker.Port()}, {"username", "guest"},
                           {"password", "guest"},      {"is_reconnect", _iReconnect},
                           {"timeout_ms", n_TimeoutMs}};
    }
    QByteArray ProducerJson(const QByteArray& _qbaExchange, const QByteArray& _qbaKey) const
    {
        return Compact({{"exchange_name", QString::fromUtf8(_qbaExchange)}, {"routing_key", QString::fromUtf8(_qbaKey)}});
    }
    // A connected broker handle, destroyed in cleanup().
    long long Connect(const QJsonObject& _qjsonUri)
    {
        const long long llMq = m_api.create_mq(1);
        if (llMq == -1)
            return -1;
        m_qlistMqs << llMq;
        return m_api.connection_create_ex(llMq, Compact(_qjsonUri).constData()) ? llMq : -1;
    }
    long long Producer(long long _llMq, const QByteArray& _qbaExchange, const QByteArray& _qbaKey)
    {
        return m_api.producer_create(_llMq, ProducerJson(_qbaExchange, _qbaKey).constData());
    }
    static QByteArray Unique(const char* _szPrefix)
    {
        return _szPrefix + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).left(8);
    }

private Q_SLOTS:
    void initTestCase()
    {
        BURN_ACQUIRE_BROKER(m_broker);
        QVERIFY(m_client.Connect(m_broker.Port()));
        m_qbaExchange = Unique("burn.ex.");
        m_qbaQueue = Unique("burn.q.");
        QVERIFY(m_client.DeclareExchange(m_qbaExchange));
        QVERIFY(m_client.DeclareQueue(m_qbaQueue, m_qbaExchange, m_qbaKey));
        QString qstrError;
        QVERIFY2(m_api.Load(qstrError), qPrintable(qstrError));
    }
    void cleanupTestCase()
    {
        if (!m_client.Connected())
            return;
        m_client.DeleteQueue(m_qbaQueue);
        m_client.DeleteExchange(m_qbaExchange);
    }
    void init()
    {
        if (m_client.Connected())
            QVERIFY(m_client.Purge(m_qbaQueue));
    }
    void cleanup()
    {
        for (long long llMq : m_qlistMqs)
            m_api.destroy_mq(llMq);
        m_qlistMqs.clear();
    }

    // Runs first: the front has no implementation until mq_set_lib picks one.
    void implementationSelection()
    {
        QCOMPARE(m_api.create_mq(1), -1LL);
        QCOMPARE(m_api.Send(1, "x"), 0);
        QCOMPARE(m_api.set_lib(2, "win32_rabbitmq.dll"), 0);
        QCOMPARE(m_api.set_lib(1, nullptr), 0);
        {
            CLS_StderrCapture capture;
            QCOMPARE(m_api.set_lib(1, "no_such_mq.dll"), 0);
            QVERIFY(capture.Text().contains(QCoreApplication::applicationDirPath() + "/no_such_mq.dll"));
        }
        QCOMPARE(m_api.create_mq(1), -1LL);

        QCOMPARE(m_api.set_lib(1, "win32_rabbitmq.dll"), 1);
        QCOMPARE(m_api.set_lib(1, "win32_rabbitmq.dll"), 1);
        QCOMPARE(m_api.set_lib(1, "win32_other.dll"), 0);
        QCOMPARE(m_api.create_mq(2), -1LL);
        const long long llMq = m_api.create_mq(1);
        QVERIFY(llMq > 0);
        QCOMPARE(m_api.destroy_mq(llMq), 1);
        QCOMPARE(m_api.destroy_mq(llMq), 0);
    }

    void sentMessagesArrivePersistentAndInOrder()
    {
        const long long llMq = Connect(BrokerJson());
        QVERIFY(llMq > 0);
        const long long llProducer = Producer(llMq, m_qbaExchange, m_qbaKey);
        QVERIFY(llProducer > 0);
        const QList<QByteArray> qlistTexts{R"({"cmd":"RobotStatus","param":{"ink":[80,75]}})",
                                           QString::fromUtf8("刻录任务超时").toUtf8(), QByteArray(70000, 'x'), ""};
        for (const QByteArray& qbaText : qlistTexts)
            QCOMPARE(m_api.Send(llProducer, qbaText), 1);

        // A confirmed send is in the queue already: nothing to wait for.
        const QList<TestAmqpMessage> qlistGot = m_client.Drain(m_qbaQueue);
        QCOMPARE(qlistGot.size(), qlistTexts.size());
        for (int i = 0; i < qlistTexts.size(); ++i) {
            QCOMPARE(qlistGot[i].qbaBody, qlistTexts[i]);
            QCOMPARE(qlistGot[i].iDeliveryMode, 2);
        }
    }

    void recordLengthIsHonoured()
    {
        const long long llProducer = Producer(Connect(BrokerJson()), m_qbaExchange, m_qbaKey);
        QVERIFY(llProducer > 0);
        char szText[] = "status{trailing}";
        mq_msg_t msg{0, 0, 6, szText};
        QCOMPARE(m_api.producer_send(llProducer, &msg, this), 1);
        TestAmqpMessage got;
        QVERIFY(m_client.Get(m_qbaQueue, got));
        QCOMPARE(got.qbaBody, QByteArray("status"));

        msg.iLen = -1;
        QCOMPARE(m_api.producer_send(llProducer, &msg, nullptr), 0);
        msg.data = nullptr;
        msg.iLen = 0;
        QCOMPARE(m_api.producer_send(llProducer, &msg, nullptr), 0);
        QCOMPARE(m_api.producer_send(llProducer, nullptr, nullptr), 0);
        QVERIFY(!m_client.Get(m_qbaQueue, got, 0));
    }

    // The broker closes the channel of a publish to a missing exchange; the same
    // producer opens a new one for its next send.
    void missingExchangeFailsAndTheProducerRecovers()
    {
        const long long llMq = Connect(BrokerJson());
        const QByteArray qbaLate = Unique("burn.late.");
        const long long llLate = Producer(llMq, qbaLate, m_qbaKey);
        const long long llGood = Producer(llMq, m_qbaExchange, m_qbaKey);
        QVERIFY(llLate > 0 && llGood > 0);
        {
            CLS_StderrCapture capture;
            QCOMPARE(m_api.Send(llLate, "lost"), 0);
            const QString qstrLog = capture.Text();
            QVERIFY2(qstrLog.contains("'" + QString::fromUtf8(qbaLate) + "'"), qPrintable(qstrLog));
        }
        QCOMPARE(m_api.Send(llLate, "lost again"), 0);
        QCOMPARE(m_api.Send(llGood, "good"), 1);

        QVERIFY(m_client.DeclareExchange(qbaLate));
        QVERIFY(m_client.DeclareQueue(m_qbaQueue, qbaLate, m_qbaKey));
        QCOMPARE(m_api.Send(llLate, "late"), 1);
        QCOMPARE(m_api.Send(llGood, "good again"), 1);
        QVERIFY(m_client.DeleteExchange(qbaLate));

        QList<QByteArray> qlistBodies;
        for (const TestAmqpMessage& msg : m_client.Drain(m_qbaQueue))
            qlistBodies << msg.qbaBody;
        QCOMPARE(qlistBodies, (QList<QByteArray>{"good", "late", "good again"}));
    }

    void refusedConnections_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTcpServer qserver;  // a port with nobody behind it once closed
        QVERIFY(qserver.listen(QHostAddress::LocalHost));
        const int iClosedPort = qserver.serverPort();
        qserver.close();
        QJsonObject qjsonWrong = BrokerJson();
        qjsonWrong["password"] = "wrong";
        QJsonObject qjsonUnknownUser = BrokerJson();
        qjsonUnknownUser["username"] = "nobody";
        QJsonObject qjsonDown = BrokerJson();
        qjsonDown["port"] = iClosedPort;
        QJsonObject qjsonNoIp = BrokerJson();
        qjsonNoIp.remove("ip");
        QJsonObject qjsonBadPort = BrokerJson();
        qjsonBadPort["port"] = 70000;
        QJsonObject qjsonVhost = BrokerJson();
        qjsonVhost["vhost"] = "/missing";
        QTest::newRow("not JSON") << QByteArray("ip=127.0.0.1");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("truncated") << Compact(BrokerJson()).chopped(3);
        QTest::newRow("no ip") << Compact(qjsonNoIp);
        QTest::newRow("port out of range") << Compact(qjsonBadPort);
        QTest::newRow("wrong password") << Compact(qjsonWrong);
        QTest::newRow("unknown user") << Compact(qjsonUnknownUser);
        QTest::newRow("missing vhost") << Compact(qjsonVhost);
        QTest::newRow("broker down") << Compact(qjsonDown);
    }
    void refusedConnections()
    {
        QFETCH(QByteArray, json);
        const long long llMq = m_api.create_mq(1);
        m_qlistMqs << llMq;
        QElapsedTimer qtimer;
        qtimer.start();
        QCOMPARE(m_api.connection_create_ex(llMq, json.constData()), 0);
        QVERIFY2(qtimer.elapsed() < n_FailBoundMs, qPrintable(QString::number(qtimer.elapsed())));
        // Never connected: nothing to make a producer on, nothing to reconnect to.
        QCOMPARE(Producer(llMq, m_qbaExchange, m_qbaKey), -1LL);
        QCOMPARE(m_api.connection_create_ex(llMq, Compact(BrokerJson()).constData()), 1);
    }

    void unknownHandlesAndTextsFailQuietly()
    {
        QCOMPARE(m_api.connection_create_ex(987654, Compact(BrokerJson()).constData()), 0);
        QCOMPARE(m_api.connection_create_ex(Connect(BrokerJson()), nullptr), 0);
        QCOMPARE(m_api.connection_destroy(987654), 0);
        QCOMPARE(m_api.producer_create(987654, ProducerJson(m_qbaExchange, m_qbaKey).constData()), -1LL);
        QCOMPARE(m_api.producer_create(Connect(BrokerJson()), "exchange"), -1LL);
        QCOMPARE(m_api.producer_create(Connect(BrokerJson()), nullptr), -1LL);
        QCOMPARE(m_api.producer_destroy(987654), 0);
        QCOMPARE(m_api.Send(987654, "x"), 0);
        QCOMPARE(m_api.consumer_create(Connect(BrokerJson()), "{}"), -1LL);
        QCOMPARE(m_api.consumer_set_listener(987654, &OnMessage, nullptr), 0);
        QCOMPARE(m_api.consume_ack(987654, 1), 0);
        QCOMPARE(m_api.consumer_destroy(987654), 0);
        QCOMPARE(m_api.opt_queue(987654, R"({"op":"purge","queue_name":"q"})"), 0);
        QCOMPARE(m_api.connection_create(m_api.create_mq(1), "http://127.0.0.1/"), 0);
    }

    void uriConnection()
    {
        const long long llMq = m_api.create_mq(1);
        m_qlistMqs << llMq;
        const QByteArray qbaUri = "amqp://guest:guest@127.0.0.1:" + QByteArray::number(m_broker.Port()) + "/";
        QCOMPARE(m_api.connection_create(llMq, qbaUri.constData()), 1);
        const long long llProducer = Producer(llMq, m_qbaExchange, m_qbaKey);
        QCOMPARE(m_api.Send(llProducer, "by uri"), 1);
        TestAmqpMessage got;
        QVERIFY(m_client.Get(m_qbaQueue, got));
        QCOMPARE(got.qbaBody, QByteArray("by uri"));
    }

    // Handles made on a broker handle die with it; a closed connection is not
    // reopened behind the caller's back, but a new one serves the old producer.
    void destroyedHandles()
    {
        const long long llMq = Connect(BrokerJson());
        const long long llProducer = Producer(llMq, m_qbaExchange, m_qbaKey);
        QCOMPARE(m_api.connection_destroy(llMq), 1);
        QCOMPARE(m_api.Send(llProducer, "after close"), 0);
        QCOMPARE(m_api.connection_create_ex(llMq, Compact(BrokerJson()).constData()), 1);
        QCOMPARE(m_api.Send(llProducer, "new connection"), 1);

        QCOMPARE(m_api.destroy_mq(llMq), 1);
        QCOMPARE(m_api.Send(llProducer, "after destroy"), 0);
        QCOMPARE(m_api.producer_destroy(llProducer), 0);
        QCOMPARE(m_api.connection_create_ex(llMq, Compact(BrokerJson()).constData()), 0);

        const QList<TestAmqpMessage> qlistGot = m_client.Drain(m_qbaQueue);
        QCOMPARE(qlistGot.size(), 1);
        QCOMPARE(qlistGot[0].qbaBody, QByteArray("new connection"));
    }

    void concurrentSendsOnOneProducer()
    {
        const long long llProducer = Producer(Connect(BrokerJson()), m_qbaExchange, m_qbaKey);
        QVERIFY(llProducer > 0);
        const int iThreads = 4;
        const int iPerThread = 50;
        std::vector<int> vecSent(iThreads, 0);
        std::vector<std::thread> vecThreads;
        for (int t = 0; t < iThreads; ++t) {
            vecThreads.emplace_back([&, t] {
                for (int i = 0; i < iPerThread; ++i)
                    vecSent[t] += m_api.Send(llProducer, QByteArray::number(t) + ":" + QByteArray::number(i));
            });
        }
        for (std::thread& thread : vecThreads)
            thread.join();
        for (int t = 0; t < iThreads; ++t)
            QCOMPARE(vecSent[t], iPerThread);

        QVector<int> vecNext(iThreads, 0);  // each thread's messages arrive in its own order
        const QList<TestAmqpMessage> qlistGot = m_client.Drain(m_qbaQueue);
        QCOMPARE(qlistGot.size(), iThreads * iPerThread);
        for (const TestAmqpMessage& msg : qlistGot) {
            const QList<QByteArray> qlistParts = msg.qbaBody.split(':');
            const int t = qlistParts[0].toInt();
            QCOMPARE(qlistParts[1].toInt(), vecNext[t]++);
        }
    }

    // With "is_reconnect" 1 the producer outlives a broker restart; without it
    // the connection stays gone.
    void brokerRestart()
    {
        const long long llReconnecting = Producer(Connect(BrokerJson(1)), m_qbaExchange, m_qbaKey);
        const long long llPlain = Producer(Connect(BrokerJson(0)), m_qbaExchange, m_qbaKey);
        QVERIFY(llReconnecting > 0 && llPlain > 0);
        QCOMPARE(m_api.Send(llReconnecting, "before"), 1);
        QCOMPARE(m_api.Send(llPlain, "plain before"), 1);

        QVERIFY(m_broker.StopApp());
        QElapsedTimer qtimer;
        qtimer.start();
        QCOMPARE(m_api.Send(llReconnecting, "while down"), 0);
        QCOMPARE(m_api.Send(llReconnecting, "while down again"), 0);
        QCOMPARE(m_api.Send(llPlain, "plain while down"), 0);
        QVERIFY2(qtimer.elapsed() < 3 * n_FailBoundMs, qPrintable(QString::number(qtimer.elapsed())));
        QVERIFY(m_broker.StartApp());
        QVERIFY(m_client.Connect(m_broker.Port()));  // the restart dropped the checking client too

        QList<QByteArray> qlistAfter;
        for (int i = 0; i < 5; ++i) {
            qlistAfter << "after " + QByteArray::number(i);
            QCOMPARE(m_api.Send(llReconnecting, qlistAfter.last()), 1);
        }
        QCOMPARE(m_api.Send(llPlain, "plain after"), 0);

        QList<QByteArray> qlistBodies;
        for (const TestAmqpMessage& msg : m_client.Drain(m_qbaQueue)) {
            qlistBodies << msg.qbaBody;
            QCOMPARE(msg.iDeliveryMode, 2);
        }
        // Persistent messages outlive the restart; nothing sent after it is lost.
        QCOMPARE(qlistBodies, QList<QByteArray>({"before", "plain before"}) + qlistAfter);
    }

    void consumerListeners()
    {
        const long long llMq = Connect(BrokerJson());
        const long long llProducer = Producer(llMq, m_qbaExchange, m_qbaKey);
        ReceivedMessages received;
        const long long llConsumer =
            m_api.consumer_create(llMq, Compact({{"queue_name", QString::fromUtf8(m_qbaQueue)}}).constData());
        QVERIFY(llConsumer > 0);
        QCOMPARE(m_api.consumer_set_listener(llConsumer, &OnMessage, &received), 1);
        QCOMPARE(m_api.consumer_set_listener(llConsumer, &OnMessage, &received), 0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_api.Send(llProducer, "plain " + QByteArray::number(i)), 1);
        QTRY_COMPARE(received.Count(), 3);
        QCOMPARE(received.Bodies(), (QList<QByteArray>{"plain 0", "plain 1", "plain 2"}));
        QCOMPARE(m_api.consumer_destroy(llConsumer), 1);
        TestAmqpMessage got;
        QVERIFY2(!m_client.Get(m_qbaQueue, got, 0), "the plain listener's messages are acknowledged");

        // _ex: only the acknowledged messages leave the queue.
        ReceivedMessages receivedEx;
        receivedEx.pApi = &m_api;
        receivedEx.blAckOdd = true;
        receivedEx.llConsumer =
            m_api.consumer_create(llMq, Compact({{"queue_name", QString::fromUtf8(m_qbaQueue)}}).constData());
        QVERIFY(receivedEx.llConsumer > 0);
        QCOMPARE(m_api.consumer_set_listener_ex(receivedEx.llConsumer, &OnMessageEx, &receivedEx), 1);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(m_api.Send(llProducer, "ex " + QByteArray::number(i)), 1);
        QTRY_COMPARE(receivedEx.Count(), 4);
        QCOMPARE(receivedEx.Tags(), (QList<long long>{1, 2, 3, 4}));
        QCOMPARE(m_api.consumer_destroy(receivedEx.llConsumer), 1);
        QList<QByteArray> qlistLeft;
        while (m_client.Get(m_qbaQueue, got, qlistLeft.size() < 2 ? 5000 : 0))
            qlistLeft << got.qbaBody;
        QCOMPARE(qlistLeft, (QList<QByteArray>{"ex 1", "ex 3"}));
    }

    void queueAdministration()
    {
        const long long llMq = Connect(BrokerJson());
        const QByteArray qbaQueue = Unique("burn.opt.");
        const QByteArray qbaKey = "burn.opt";
        const QByteArray qbaDeclare = Compact({{"op", "declare"},
                                               {"queue_name", QString::fromUtf8(qbaQueue)},
                                               {"exchange_name", QString::fromUtf8(m_qbaExchange)},
                                               {"routing_key", QString::fromUtf8(qbaKey)}});
        QCOMPARE(m_api.opt_queue(llMq, qbaDeclare.constData()), 1);
        const long long llProducer = Producer(llMq, m_qbaExchange, qbaKey);
        QCOMPARE(m_api.Send(llProducer, "to the new queue"), 1);
        TestAmqpMessage got;
        QVERIFY(m_client.Get(qbaQueue, got));
        QCOMPARE(got.qbaBody, QByteArray("to the new queue"));

        QCOMPARE(m_api.Send(llProducer, "purged"), 1);
        const QByteArray qbaPurge = Compact({{"op", "purge"}, {"queue_name", QString::fromUtf8(qbaQueue)}});
        const QByteArray qbaDelete = Compact({{"op", "delete"}, {"queue_name", QString::fromUtf8(qbaQueue)}});
        QCOMPARE(m_api.opt_queue(llMq, qbaPurge.constData()), 1);
        QVERIFY(!m_client.Get(qbaQueue, got, 0));
        QCOMPARE(m_api.opt_queue(llMq, qbaDelete.constData()), 1);
        QVERIFY(!m_client.QueueExists(qbaQueue));

        QCOMPARE(m_api.opt_queue(llMq, qbaPurge.constData()), 0);
        QCOMPARE(m_api.opt_queue(llMq, R"({"op":"rename","queue_name":"x"})"), 0);
        // A refused request leaves the connection usable.
        QCOMPARE(m_api.Send(llProducer, "still fine"), 1);
    }
};

QTEST_GUILESS_MAIN(tst_MqLibrary)
#include "tst_MqLibrary.moc"
