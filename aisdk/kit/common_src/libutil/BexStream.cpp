/*
 * Explicitly instantiates both stream templates over the buffer classes, so their code is emitted
 * here.
 */
#include "util/BexStream.h"

namespace qif {

template class BexOutputStream<BufferWriter>;
template class BexInputStream<BufferReader>;

} // namespace qif
