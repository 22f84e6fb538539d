// Types of the message-queue library's C interface, shared by the module's binding
// and by our replacement library so both sides agree on them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// One message handed to mq_producer_send. The sender owns `data` (NUL-terminated
// UTF-8) and frees it after the call returns.
typedef struct mq_msg_s
{
    long long llReserved;  // 0
    int iReserved;         // 0
    int iLen;              // bytes of data without the terminator
    char* data;
} mq_msg_t;

// Consumer callbacks: the message, its length and the user pointer given at registration;
// the _ex form also carries the delivery tag to acknowledge with mq_consume_ack.
typedef void (*mq_listener_fn)(const char* _szMsg, int _iLen, void* _pUser);
typedef void (*mq_listener_ex_fn)(long long _llTag, const char* _szMsg, int _iLen, void* _pUser);

// The entries, with their results (non-zero or a handle other than -1 is success):
//   int       mq_set_lib(int _iType, const char* _szLibName);            1 = RabbitMQ
//   long long mq_create_mq(int _iType);                                  -1 on failure
//   int       mq_destroy_mq(long long _llMq);
//   int       mq_connection_create(long long _llMq, const char* _szUri);      amqp://user:pass@host:port/
//   int       mq_connection_create_ex(long long _llMq, const char* _szUriJson);
//             {"ip","port","username","password","is_reconnect"}
//   int       mq_connection_destroy(long long _llMq);
//   long long mq_producer_create(long long _llMq, const char* _szCfgJson); {"exchange_name","routing_key"}
//   int       mq_producer_destroy(long long _llProducer);
//   long long mq_consumer_create(long long _llMq, const char* _szCfgJson); {"queue_name"}
//   int       mq_consumer_destroy(long long _llConsumer);
//   int       mq_consumer_set_listener(long long _llConsumer, mq_listener_fn _pfn, void* _pUser);
//   int       mq_consumer_set_listener_ex(long long _llConsumer, mq_listener_ex_fn _pfn, void* _pUser);
//   int       mq_producer_send(long long _llProducer, mq_msg_t* _pMsg, void* _pUser);
//   int       mq_consume_ack(long long _llConsumer, long long _llTag);
//   int       mq_opt_queue(long long _llMq, const char* _szOptJson);

#ifdef __cplusplus
}
#endif
