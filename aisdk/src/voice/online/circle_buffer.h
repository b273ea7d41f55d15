// Pre-roll ring: keeps the most recent bytes heard before speech started.
#ifndef AISDK_VOICE_ONLINE_CIRCLE_BUFFER_H
#define AISDK_VOICE_ONLINE_CIRCLE_BUFFER_H

#include <memory>

class CircleBuffer {
  public:
    explicit CircleBuffer(int capacity);
    void WriteBuffer(char *data, int length);
    // Oldest bytes first; -1 (ring kept) when a wrapped ring does not fit.
    int Readbuffer(char *destination, int length);
    int Bufferlength();
    void cancel();

  private:
    std::unique_ptr<char[]> _block;
    int _capacity;
    int _writePos = 0;
    bool _wrapped = false;
};

#endif
