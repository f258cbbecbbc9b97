// The engine's three callback functions, forwarding to the Java callback objects given to init. They run on
// whatever thread the engine calls from; a thread not attached to the VM is attached for the call and
// detached afterwards. A Java exception a callback throws is printed and cleared.
#pragma once

#include "error_code.h"
#include "frame_data.h"

namespace streampano::jni {

void forwardReset();
void forwardResult(StitchOutput* output);
void forwardError(ErrorCode code);

}  // namespace streampano::jni
