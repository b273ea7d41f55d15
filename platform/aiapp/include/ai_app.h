// The outside assistant application as the main program sees it: the
// audio-capture record it is built from, the application object, and the
// device initialisation that runs before the clock starts.
#ifndef AI_APP_H
#define AI_APP_H

#include <stdint.h>

// Field order and widths are the interface with the assistant application:
// natural alignment, 32-bit integers, 8-bit flags, no packing.
typedef struct {
    int32_t card;
    int32_t device;
    int32_t channel;
    int32_t rate;        // Hz
    int32_t format;      // bits per sample
    int32_t period_size; // frames
    int32_t period_count;
    uint8_t bIsSavePcm;
    uint8_t bIsOnlySavePcm;
    uint8_t bPlayFile;
    uint8_t bPlayLoop;
    int32_t volume;
    char playFileName[112];
    int32_t ref_card;
    int32_t ref_device;
    int32_t ref_channel;
    int32_t mic_gain;
    int32_t test_mode;
} AI_PCM_Data_t;

extern "C" int _KVX_Device_Init(void);

class AIBase {
  public:
    virtual ~AIBase() = default;
    // True when the application was built from the record and runs; the
    // record must stay valid until the program ends.
    virtual bool Build(AI_PCM_Data_t *data);
    // True once the application has ended by itself.
    virtual bool IsExit();
    virtual int Destroy();
};

class AIOzmiraApp : public AIBase {
  public:
    static AIOzmiraApp *GetInstance();
};

#endif // AI_APP_H
