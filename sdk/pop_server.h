// The C ABI of the pop-up server library, KyPopSvr.so: its two exports, resolved by
// name by the tray client.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero when the pop-up service is up. Calls nest: each needs an Uninit.
int InitPopServer(void);
// Non-zero when a matching Init was undone.
int UninitPopServer(void);

typedef int (*PFUNC_INIT_POP_SERVER)(void);
typedef int (*PFUNC_UNINIT_POP_SERVER)(void);

#ifdef __cplusplus
}
#endif
