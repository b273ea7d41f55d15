// The NAL scan over any bytes: the first byte picks the encoder type, the
// rest is the frame. Every entry it records lies inside the frame.
#include "venc_api.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const ZU_U32 encoder = data[0] % 5;
    std::vector<uint8_t> frame(data + 1, data + size);
    frame.reserve(1);                               // an empty frame still has an address
    auto pack = std::make_unique<ZU_VENC_Pack_t>(); // alone, so overruns are caught
    ZU_VENC_Stream_t stream{};
    stream.pstPack = pack.get();
    stream.u32PackCount = 1;
    pack->pu8Addr = frame.data();
    pack->u32Len = static_cast<ZU_U32>(frame.size());
    __builtin_memcpy(&stream.stH264Info.eRefType, &encoder, sizeof encoder);
    if (_ZU_VENC_ParseNalu(&stream, frame.data()) != 0)
        abort();
    if (pack->u32DataNum > 8)
        abort();
    for (ZU_U32 n = 0; n < pack->u32DataNum; ++n) {
        const ZU_VENC_PackInfo_t &e = pack->asackInfo[n];
        if (e.u32PackOffset > pack->u32Len || e.u32PackLength > pack->u32Len - e.u32PackOffset)
            abort();
    }
    return 0;
}
