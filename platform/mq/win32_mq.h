// Entries exported by win32_mq.dll (the front the module loads) and win32_rabbitmq.dll
// (the RabbitMQ implementation behind it). Any thread; handles are never reused.
#pragma once

#include "BurnExport.h"
#include "MqTypes.h"

// Selects the implementation (front only): _iType 1 loads _szLibName from the folder
// of win32_mq.dll. 1 on success (also when that file is already selected), 0 for
// an unknown type, a missing or unloadable file, or a second, different file.
BURN_EXPORT int mq_set_lib(int _iType, const char* _szLibName);

// A broker handle (_iType 1, RabbitMQ), not yet connected; -1 on failure.
BURN_EXPORT long long mq_create_mq(int _iType);
// Closes the connection and invalidates the broker handle and every producer and
// consumer made on it. 1 on success, 0 for an unknown handle.
BURN_EXPORT int mq_destroy_mq(long long _llMq);

// Connects: {"ip","port","username","password","is_reconnect"} plus the optional
// "vhost" (default "/") and "timeout_ms" (bound of every network wait, default 5000).
// Port 0 or absent means 5672. With "is_reconnect" 1 a lost connection is opened
// again by the next send. A second call replaces the connection. 1 on success, 0 on
// bad JSON, a refused login or an unreachable broker.
BURN_EXPORT int mq_connection_create_ex(long long _llMq, const char* _szUriJson);
// Connects with "amqp://user:password@host:port/vhost" (no or empty vhost: "/"),
// without reconnection.
BURN_EXPORT int mq_connection_create(long long _llMq, const char* _szUri);
// Closes the connection; the broker handle stays and may connect again.
BURN_EXPORT int mq_connection_destroy(long long _llMq);

// A producer on its own channel with publisher confirms:
// {"exchange_name","routing_key"}; -1 when not connected or the channel fails.
BURN_EXPORT long long mq_producer_create(long long _llMq, const char* _szCfgJson);
BURN_EXPORT int mq_producer_destroy(long long _llProducer);
// Publishes _pMsg->iLen bytes of _pMsg->data as a persistent message and waits for
// the broker's confirm. 1 once the broker has the message; 0 on a nack, a refused
// publish (unknown exchange; the next send opens a new channel), a timeout or a lost
// connection (with reconnection: one new connection and one more attempt).
// _pUser is not used.
BURN_EXPORT int mq_producer_send(long long _llProducer, mq_msg_t* _pMsg, void* _pUser);

// A consumer of {"queue_name"} on a connection of its own with the broker handle's
// settings; -1 when not connected or the connection fails.
BURN_EXPORT long long mq_consumer_create(long long _llMq, const char* _szCfgJson);
// Stops delivery (waits for a running listener call) and frees the consumer. Not
// from inside its own listener.
BURN_EXPORT int mq_consumer_destroy(long long _llConsumer);
// Starts delivery on a thread of the consumer; one listener per consumer. The plain
// listener's messages are acknowledged when it returns; the _ex listener's with
// mq_consume_ack. 1 on success.
BURN_EXPORT int mq_consumer_set_listener(long long _llConsumer, mq_listener_fn _pfn, void* _pUser);
BURN_EXPORT int mq_consumer_set_listener_ex(long long _llConsumer, mq_listener_ex_fn _pfn, void* _pUser);
BURN_EXPORT int mq_consume_ack(long long _llConsumer, long long _llTag);

// Queue administration on the broker handle's connection:
// {"op":"declare","queue_name", optional "durable" (default 1), optional
// "exchange_name" + "routing_key" to bind}, {"op":"purge","queue_name"},
// {"op":"delete","queue_name"}. 1 on success.
BURN_EXPORT int mq_opt_queue(long long _llMq, const char* _szOptJson);
