/*
 * Parameter types of the video encoder. They travel unchanged inside the call
 * records to the encoder driver, so each is a wire format: every field keeps
 * its width, signedness and offset on the 32-bit board (checked below).
 */
#ifndef ZU_VENC_TYPES_H
#define ZU_VENC_TYPES_H

#include "zu_defs.h"

/* Holds the records with which a caller configures encoder channels and reads back encoded frames.
   A channel starts from ZU_VENC_ChnAttr_t, which joins codec attributes, selected by eType, with
   rate-control attributes, selected by eRcMode. Output is described by a ZU_VENC_Stream_t that
   points to packs, and a pack has room for eight sub-entries. Several unions carry no selector of
   their own, so their reader must already know the channel's codec or rate-control mode. The
   checks at the end fix sizes and offsets, and a changed field has to be matched there. */
typedef ZU_S32 ZU_VENC_CHN;

/* Selects the union member in both ZU_VENC_Attr_t and ZU_VENC_ModParam_t. Numbering starts at 1,
   so a zeroed record names no codec. */
typedef enum {
    E_ZU_VENC_MODTYPE_VENC = 1,
    E_ZU_VENC_MODTYPE_H264E = 2,
    E_ZU_VENC_MODTYPE_H265E = 3,
    E_ZU_VENC_MODTYPE_JPEGE = 4,
    E_ZU_VENC_MODTYPE_MAX = 5
} ZU_VENC_ModType_e;

/* Tells how a frame takes part in prediction. An ENHANCE_P_NOTFORREF frame is not a reference, so
   dropping it leaves later frames decodable; dropping a base frame does not. IDR is 0, so a zeroed
   stream record also reads as IDR. */
typedef enum {
    E_ZU_VENC_BASE_IDR = 0,
    E_ZU_VENC_BASE_P_REFBYBASE = 1,
    E_ZU_VENC_BASE_P_REFBYENHANCE = 2,
    E_ZU_VENC_ENHANCE_P_REFBYENHANCE = 3,
    E_ZU_VENC_ENHANCE_P_NOTFORREF = 4,
    E_ZU_VENC_REF_TYPE_MAX = 5
} ZU_VENC_H264eRefType_e;

/* H.265 frames carry the same reference types. */
typedef ZU_VENC_H264eRefType_e ZU_VENC_H265eRefType_e;

/* Values 1 to 8 equal the nal_unit_type numbers of the H.264 standard. IPSLICE (9) does not follow
   it, since the standard uses 9 for the access unit delimiter, so do not compare this enum blindly
   with types parsed from the stream. */
typedef enum {
    E_ZU_VENC_H264E_NALU_PSLICE = 1,
    E_ZU_VENC_H264E_NALU_ISLICE = 5,
    E_ZU_VENC_H264E_NALU_SEI = 6,
    E_ZU_VENC_H264E_NALU_SPS = 7,
    E_ZU_VENC_H264E_NALU_PPS = 8,
    E_ZU_VENC_H264E_NALU_IPSLICE = 9,
    E_ZU_VENC_H264E_NALU_MAX = 10
} ZU_VENC_H264eNaluType_e;

/* MAX is 5 although the last real value is 3. A test for "less than MAX" therefore lets 4 through,
   which names nothing, and 0 is unnamed too. */
typedef enum {
    E_ZU_VENC_H264E_REFSLICE_FOR_1X = 1,
    E_ZU_VENC_H264E_REFSLICE_FOR_2X = 2,
    E_ZU_VENC_H264E_REFSLICE_FOR_4X = 3,
    E_ZU_VENC_H264E_REFSLICE_FOR_MAX = 5
} ZU_VENC_H264eRefSliceType_e;

typedef enum {
    E_ZU_VENC_JPEGE_PACK_ECS = 5,
    E_ZU_VENC_JPEGE_PACK_APP = 6,
    E_ZU_VENC_JPEGE_PACK_VDO = 7,
    E_ZU_VENC_JPEGE_PACK_PIC = 8,
    E_ZU_VENC_JPEGE_PACK_MAX = 9
} ZU_VENC_JpegePackType_e;

/* The named types use the nal_unit_type numbers of the H.265 standard. They are sparse (1, 19,
   then 32 to 34 and 39), so MAX is a bound and not a count, and the enum is unsuited to indexing a
   dense table. */
typedef enum {
    E_ZU_VENC_H265E_NALU_PSLICE = 1,
    E_ZU_VENC_H265E_NALU_ISLICE = 19,
    E_ZU_VENC_H265E_NALU_VPS = 32,
    E_ZU_VENC_H265E_NALU_SPS = 33,
    E_ZU_VENC_H265E_NALU_PPS = 34,
    E_ZU_VENC_H265E_NALU_SEI = 39,
    E_ZU_VENC_H265E_NALU_MAX = 40
} ZU_VENC_H265eNaulType_e;

/* Names codec and method together, so it has to agree with the codec in ZU_VENC_Attr_t. ABR exists
   for H.264 only. MJPEGFIXQP has no member of its own among ZU_VENC_RC_ATTR_MEMBERS. */
typedef enum {
    E_ZU_VENC_RC_MODE_H264CBR = 1,
    E_ZU_VENC_RC_MODE_H264VBR = 2,
    E_ZU_VENC_RC_MODE_H264ABR = 3,
    E_ZU_VENC_RC_MODE_H264FIXQP = 4,
    E_ZU_VENC_RC_MODE_MJPEGFIXQP = 5,
    E_ZU_VENC_RC_MODE_H265CBR = 6,
    E_ZU_VENC_RC_MODE_H265VBR = 7,
    E_ZU_VENC_RC_MODE_H265FIXQP = 8,
    E_ZU_VENC_RC_MODE_MAX = 9
} ZU_VENC_RcMode_e;

/* NONE is 0, so a zeroed ZU_VENC_SuperFrameCfg_t selects no action for oversized frames. */
typedef enum {
    E_ZU_VENC_SUPERFRM_NONE = 0,
    E_ZU_VENC_SUPERFRM_DISCARD = 1,
    E_ZU_VENC_SUPERFRM_REENCODE = 2,
    E_ZU_VENC_SUPERFRM_MAX = 3
} ZU_VENC_SuperFrmMode_e;

/* Having one value, 0, the enum makes a zeroed ZU_VENC_H264IdrPicIdCfg_t select USR with picture
   id 0. */
typedef enum { E_ZU_VENC_H264E_IDR_PIC_ID_MODE_USR = 0 } ZU_VENC_H264eIdrPicIdMode_e;

typedef enum {
    E_ZU_VENC_FRMLOST_NORMAL = 0,
    E_ZU_VENC_FRMLOST_PSKIP = 1,
    E_ZU_VENC_FRMLOST_MAX = 2
} ZU_VENC_FrameLostMode_e;

/* Starts at 1: a zeroed variable is not a valid priority and has to be set before
   ZU_VENC_SetRcPriority. */
typedef enum {
    E_ZU_VENC_RC_PRIORITY_BITRATE_FIRST = 1,
    E_ZU_VENC_RC_PRIORITY_FRAMEBITS_FIRST = 2,
    E_ZU_VENC_RC_PRIORITY_MAX = 3
} ZU_VENC_RcPriority_e;

/* Position and size, not two corners. The right edge is u32Left + u32Width: left 100 and width 200
   cover columns 100 to 299. The fields are unsigned, so a negative position cannot be expressed. */
typedef struct {
    ZU_U32 u32Left;
    ZU_U32 u32Top;
    ZU_U32 u32Width;
    ZU_U32 u32Height;
} ZU_VENC_Rect_t;

/* Carries no selector: the three enums overlay the same 4 bytes. A stored 6 reads as SEI in H.264
   and as APP in JPEG, so pick the member by the codec of the channel. */
typedef union {
    ZU_VENC_H264eNaluType_e eH264EType;
    ZU_VENC_JpegePackType_e eJPEGEType;
    ZU_VENC_H265eNaulType_e eH265EType;
} ZU_VENC_DataType_t;

/* Describes one piece inside a pack by type, offset and length, which lets several units share one
   pack without separate buffers. */
typedef struct {
    ZU_VENC_DataType_t stPackType;
    ZU_U32 u32PackOffset;
    ZU_U32 u32PackLength;
} ZU_VENC_PackInfo_t;

/* One contiguous piece of encoded output, given by physical and user address. u32DataNum goes with
   asackInfo, which has room for 8 entries; keep any index below both limits. The pointer in the
   middle makes the layout depend on pointer size. */
typedef struct {
    ZU_PHY phyAddr;
    ZU_U8 *pu8Addr;
    ZU_U32 u32Len;
    ZU_U64 u64PTS;
    ZU_BOOL bFrameEnd;
    ZU_VENC_DataType_t stDataType;
    ZU_U32 u32Offset;
    ZU_U32 u32DataNum;
    ZU_VENC_PackInfo_t asackInfo[8];
} ZU_VENC_Pack_t;

/* Per-frame statistics for H.264, counted in macroblocks by prediction type. Each field is 4 bytes
   wide, so the record has no padding. */
typedef struct {
    ZU_U32 u32PicBytesNum;
    ZU_U32 u32PSkipMbNum;
    ZU_U32 u32IpcmMbNum;
    ZU_U32 u32Inter16x8MbNum;
    ZU_U32 u32Inter16x16MbNum;
    ZU_U32 u32Inter8x16MbNum;
    ZU_U32 u32Inter8x8MbNum;
    ZU_U32 u32Intra16MbNum;
    ZU_U32 u32Intra8MbNum;
    ZU_U32 u32Intra4MbNum;
    ZU_VENC_H264eRefSliceType_e eRefSliceType;
    ZU_VENC_H264eRefType_e eRefType;
    ZU_U32 u32UpdateAttrCnt;
    ZU_U32 u32StartQp;
} ZU_VENC_StreamInfoH264_t;

/* Shares only u32PicBytesNum at the same offset with the two video records. u32UpdateAttrCnt sits
   at 4 here, but at 48 for H.264 and 40 for H.265. */
typedef struct {
    ZU_U32 u32PicBytesNum;
    ZU_U32 u32UpdateAttrCnt;
    ZU_U32 u32Qfactor;
} ZU_VENC_StreamInfoJpeg_t;

/* The H.265 counterpart counts coding units instead of macroblocks, with sizes from 64x64 down.
   Its fields do not line up with the H.264 record beyond the first. */
typedef struct {
    ZU_U32 u32PicBytesNum;
    ZU_U32 u32Inter64x64CuNum;
    ZU_U32 u32Inter32x32CuNum;
    ZU_U32 u32Inter16x16CuNum;
    ZU_U32 u32Inter8x8CuNum;
    ZU_U32 u32Intra32x32CuNum;
    ZU_U32 u32Intra16x16CuNum;
    ZU_U32 u32Intra8x8CuNum;
    ZU_U32 u32Intra4x4CuNum;
    ZU_VENC_H265eRefType_e eRefType;
    ZU_U32 u32UpdateAttrCnt;
    ZU_U32 u32StartQp;
} ZU_VENC_StreamInfoH265_t;

/* Union members shared with the board form of the record (zu_venc_cmd.h). */
#define ZU_VENC_STREAM_INFO_MEMBERS                                                                \
    ZU_VENC_StreamInfoH264_t stH264Info;                                                           \
    ZU_VENC_StreamInfoJpeg_t stJpegInfo;                                                           \
    ZU_VENC_StreamInfoH265_t stH265Info;

/* pstPack points to packs owned by the caller, so it must be set before the record goes to
   ZU_VENC_GetStream. Nothing in the record says which statistics member applies; the channel's
   codec decides. */
typedef struct {
    ZU_VENC_Pack_t *pstPack;
    ZU_U32 u32PackCount;
    ZU_U32 u32Seq;
    union {
        /* Expands to three named members of an anonymous union, used directly, as in
           stream.stH264Info. */
        ZU_VENC_STREAM_INFO_MEMBERS
    };
} ZU_VENC_Stream_t;

/* The Max fields and the Pic fields are separate: the first pair gives the limits, the second the
   actual picture size, which should stay within them. */
typedef struct {
    ZU_U32 u32MaxPicWidth;
    ZU_U32 u32MaxPicHeight;
    ZU_U32 u32BufSize;
    ZU_U32 u32Profile;
    ZU_BOOL bByFrame;
    ZU_U32 u32PicWidth;
    ZU_U32 u32PicHeight;
    ZU_U32 u32BFrameNum;
    ZU_U32 u32RefNum;
} ZU_VENC_AttrH264_t;

/* Has the same first six fields, at the same offsets, as ZU_VENC_AttrJpeg_t, so these read alike
   through either union member. */
typedef struct {
    ZU_U32 u32MaxPicWidth;
    ZU_U32 u32MaxPicHeight;
    ZU_U32 u32BufSize;
    ZU_BOOL bByFrame;
    ZU_U32 u32PicWidth;
    ZU_U32 u32PicHeight;
} ZU_VENC_AttrMjpeg_t;

typedef struct {
    ZU_U32 u32MaxPicWidth;
    ZU_U32 u32MaxPicHeight;
    ZU_U32 u32BufSize;
    ZU_BOOL bByFrame;
    ZU_U32 u32PicWidth;
    ZU_U32 u32PicHeight;
    /* The one field that ZU_VENC_AttrMjpeg_t lacks. It lies at offset 24, just past the end of
       that 24-byte record, so filling stAttrMjpeg alone leaves it unset. */
    ZU_BOOL bSupportDCF;
} ZU_VENC_AttrJpeg_t;

/* Same fields and offsets as ZU_VENC_AttrH264_t. It stays a separate type so that the union member
   matches the codec in eType. */
typedef struct {
    ZU_U32 u32MaxPicWidth;
    ZU_U32 u32MaxPicHeight;
    ZU_U32 u32BufSize;
    ZU_U32 u32Profile;
    ZU_BOOL bByFrame;
    ZU_U32 u32PicWidth;
    ZU_U32 u32PicHeight;
    ZU_U32 u32BFrameNum;
    ZU_U32 u32RefNum;
} ZU_VENC_AttrH265_t;

/* eType selects the member. E_ZU_VENC_MODTYPE_JPEGE is the one value with two candidates,
   stAttrMjpeg and stAttrJpeg. The offsets differ between the video and JPEG members: bByFrame is
   at 16 in the former and at 12 in the latter, so a wrong choice shifts the picture size. */
typedef struct {
    ZU_VENC_ModType_e eType;
    union {
        ZU_VENC_AttrH264_t stAttrH264e;
        ZU_VENC_AttrMjpeg_t stAttrMjpeg;
        ZU_VENC_AttrJpeg_t stAttrJpeg;
        ZU_VENC_AttrH265_t stAttrH265e;
    };
} ZU_VENC_Attr_t;

/* A snapshot filled by ZU_VENC_Query. On a running channel the numbers may already have changed
   when the caller looks at them. */
typedef struct {
    ZU_U32 u32LeftPics;
    ZU_U32 u32LeftStreamBytes;
    ZU_U32 u32LeftStreamFrames;
    /* Gives the number of packs of the current frame, so it can serve to size the array behind
       pstPack before a stream is fetched. */
    ZU_U32 u32CurPacks;
    ZU_U32 u32LeftRecvPics;
    ZU_U32 u32LeftEncPics;
} ZU_VENC_ChnStat_t;

/* u32SliceRowCount has meaning only while bSplitEnable is set. It counts rows, not slices: with 68
   macroblock rows and a count of 17, a picture would divide into 68 / 17 = 4 slices. */
typedef struct {
    ZU_BOOL bSplitEnable;
    ZU_U32 u32SliceRowCount;
} ZU_VENC_ParamH264SliceSplit_t;

/* The search window sizes come first as 32-bit values, followed by five one-byte switches. A
   zeroed record turns every listed block size off, so start from the values read with the getter. */
typedef struct {
    ZU_U32 u32HWSize;
    ZU_U32 u32VWSize;
    ZU_BOOL bInter16x16PredEn;
    ZU_BOOL bInter16x8PredEn;
    ZU_BOOL bInter8x16PredEn;
    ZU_BOOL bInter8x8PredEn;
    ZU_BOOL bExtedgeEn;
} ZU_VENC_ParamH264InterPred_t;

typedef struct {
    ZU_BOOL bIntra16x16PredEn;
    ZU_BOOL bIntraNxNPredEn;
    /* Follows the H.264 syntax element of the same name: when set, intra blocks predict from
       intra-coded neighbours only, which limits error spread at some cost in bits. It is 32 bits
       wide, unlike the ZU_BOOL switches around it. */
    ZU_U32 constrained_intra_pred_flag;
    ZU_BOOL bIpcmEn;
    ZU_U32 u32Intra16x16Penalty;
    ZU_U32 u32Intra4x4Penalty;
    /* A ZU_BOOL despite its name, so it cannot hold a weight as the two 32-bit penalties above it
       do. */
    ZU_BOOL bIntraPlanarPenalty;
} ZU_VENC_ParamH264IntraPred_t;

typedef struct {
    ZU_U32 u32IntraTransMode;
    ZU_U32 u32InterTransMode;
    /* Signed, because the chroma QP may be shifted below or above the luma QP. */
    ZU_S32 s32ChromaQpIndexOffset;
} ZU_VENC_ParamH264Trans_t;

typedef struct {
    ZU_U32 u32EntropyEncModeI;
    ZU_U32 u32EntropyEncModeP;
} ZU_VENC_ParamH264Entropy_t;

/* Same layout as ZU_VENC_ParamH264InterPred_t, but a distinct type, so the compiler catches a
   record passed to the wrong codec's call. */
typedef struct {
    ZU_U32 u32HWSize;
    ZU_U32 u32VWSize;
    ZU_BOOL bInter16x16PredEn;
    ZU_BOOL bInter16x8PredEn;
    ZU_BOOL bInter8x16PredEn;
    ZU_BOOL bInter8x8PredEn;
    ZU_BOOL bExtedgeEn;
} ZU_VENC_ParamH265InterPred_t;

/* One weight for each block size, with no enable switches as in the H.264 record. Sizes run from
   large to small. */
typedef struct {
    ZU_U32 u32Intra32x32Penalty;
    ZU_U32 u32Intra16x16Penalty;
    ZU_U32 u32Intra8x8Penalty;
} ZU_VENC_ParamH265IntraPred_t;

typedef struct {
    ZU_U32 u32IntraTransMode;
    ZU_U32 u32InterTransMode;
    ZU_S32 s32ChromaQpIndexOffset;
} ZU_VENC_ParamH265Trans_t;

/* Field names are those of the H.264 slice header. As "div2" says, the offsets are stored halved:
   3 stands for an offset of 6 and -2 for -4. */
typedef struct {
    ZU_U32 disable_deblocking_filter_idc;
    ZU_S32 slice_alpha_c0_offset_div2;
    ZU_S32 slice_beta_offset_div2;
} ZU_VENC_ParamH264Dblk_t;

/* The Present flags guard the fields that go with them. In H.264 the explicit width and height
   count only when the aspect ratio code is 255; other codes pick a ratio from a fixed table. */
typedef struct {
    ZU_U8 u8AspectRatioInfoPresentFlag;
    ZU_U8 u8AspectRatioIdc;
    ZU_U8 u8OverscanInfoPresentFlag;
    ZU_U8 u8OverscanAppropriateFlag;
    ZU_U16 u16SarWidth;
    ZU_U16 u16SarHeight;
} ZU_VENC_ParamH264VuiAspectRatio_t;

/* In H.264 a frame lasts two ticks, so the frame rate is u32TimeScale / (2 * u32NumUnitsInTick):
   with 60 and 1 it is 60 / 2 = 30 frames per second. Passing 30 and 1 would signal 15. */
typedef struct {
    ZU_U8 u8TimingInfoPresentFlag;
    ZU_U8 u8FixedFrameRateFlag;
    ZU_U32 u32NumUnitsInTick;
    ZU_U32 u32TimeScale;
} ZU_VENC_ParamH264VuiTimeInfo_t;

/* The flags nest. The three colour codes matter only with u8ColourDescriptionPresentFlag set, and
   that in turn only with u8VideosignalTypePresentFlag set. */
typedef struct {
    ZU_U8 u8VideosignalTypePresentFlag;
    ZU_U8 u8VideoFormat;
    ZU_U8 u8VideoFullRangeFlag;
    ZU_U8 u8ColourDescriptionPresentFlag;
    ZU_U8 u8ColourPrimaries;
    ZU_U8 u8TransferCharacteristics;
    ZU_U8 u8MatrixCoefficients;
} ZU_VENC_ParamH264VuiVideoSignal_t;

typedef struct {
    ZU_VENC_ParamH264VuiAspectRatio_t stVuiAspectRatio;
    ZU_VENC_ParamH264VuiTimeInfo_t stVuiTimeInfo;
    ZU_VENC_ParamH264VuiVideoSignal_t stVuiVideoSignal;
} ZU_VENC_ParamH264Vui_t;

/* Carries only the ratio itself, without the presence flag, ratio code and overscan fields of the
   H.264 record. */
typedef struct {
    ZU_U16 u16SarWidth;
    ZU_U16 u16SarHeight;
} ZU_VENC_ParamH265VuiAspectRatio_t;

/* Holds just the flag; unlike the H.264 record it has no fields for tick length or time scale. */
typedef struct {
    ZU_U8 u8TimingInfoPresentFlag;
} ZU_VENC_ParamH265VuiTimeInfo_t;

typedef struct {
    ZU_U8 u8VideosignalTypePresentFlag;
    ZU_U8 u8VideoFormat;
    ZU_U8 u8VideoFullRangeFlag;
    ZU_U8 u8ColourDescriptionPresentFlag;
    ZU_U8 u8ColourPrimaries;
    ZU_U8 u8TransferCharacteristics;
    ZU_U8 u8MatrixCoefficients;
} ZU_VENC_ParamH265VuiVideoSignal_t;

/* Not interchangeable with ZU_VENC_ParamH264Vui_t: this record is 12 bytes and that one 28, and
   the video signal part starts at 5 instead of 20. */
typedef struct {
    ZU_VENC_ParamH265VuiAspectRatio_t stVuiAspectRatio;
    ZU_VENC_ParamH265VuiTimeInfo_t stVuiTimeInfo;
    ZU_VENC_ParamH265VuiVideoSignal_t stVuiVideoSignal;
} ZU_VENC_ParamH265Vui_t;

typedef struct {
    ZU_BOOL bSplitEnable;
    ZU_U32 u32SliceRowCount;
} ZU_VENC_ParamH265SliceSplit_t;

/* Takes a tc offset where the H.264 record has an alpha offset, since the H.265 filter is
   controlled by tc and beta. Both offsets are stored halved here too. */
typedef struct {
    ZU_U32 disable_deblocking_filter_idc;
    ZU_S32 slice_tc_offset_div2;
    ZU_S32 slice_beta_offset_div2;
} ZU_VENC_ParamH265Dblk_t;

/* Each table has 64 entries, one for each coefficient of an 8x8 block: one table for luma and one
   shared by both chroma components. Zero is not a valid divisor in a JPEG quantisation table, so
   do not send zeroed tables as if they were real ones. */
typedef struct {
    ZU_U32 u32Qfactor;
    ZU_U8 au8YQt[64];
    ZU_U8 au8CbCrQt[64];
    ZU_U32 u32McuPerEcs;
} ZU_VENC_ParamJpeg_t;

/* u32Index names the region slot, so several regions are set by several calls with different
   indexes. A region is switched off through bEnable in its own slot. */
typedef struct {
    ZU_U32 u32Index;
    ZU_BOOL bEnable;
    ZU_BOOL bAbsQp;
    /* bAbsQp decides how this is read: as the QP itself or as a change to it. The field is signed
       so that a change can be negative. */
    ZU_S32 s32Qp;
    ZU_VENC_Rect_t stRect;
} ZU_VENC_RoiCfg_t;

/* A pair of rates, source and target, that belongs together: 30 and 15 would keep one background
   update in two. Signed, unlike the frame rates of the rate-control records. */
typedef struct {
    ZU_S32 s32SrcFrmRate;
    ZU_S32 s32DstFrmRate;
} ZU_VENC_RoiBgFrameRate_t;

/* u32Base and u32Enhance shape the reference pattern whose frame roles ZU_VENC_H264eRefType_e
   reports with the stream. */
typedef struct {
    ZU_U32 u32Base;
    ZU_U32 u32Enhance;
    ZU_BOOL bEnablePred;
} ZU_VENC_ParamRef_t;

/* For constant bit rate: one target, u32BitRate, and no QP limits. Those limits sit in
   ZU_VENC_ParamH264Cbr_t, which is set separately through ZU_VENC_SetRcParam. */
typedef struct {
    ZU_U32 u32Gop;
    ZU_U32 u32StatTime;
    ZU_U32 u32SrcFrmRate;
    ZU_U32 u32BitRate;
    ZU_U32 u32FluctuateLevel;
} ZU_VENC_AttrH264Cbr_t;

/* For variable bit rate: a ceiling and a QP range instead of a target. u32MinQp must not exceed
   u32MaxQp for the range to make sense; note that the maximum comes first. */
typedef struct {
    ZU_U32 u32Gop;
    ZU_U32 u32StatTime;
    ZU_U32 u32SrcFrmRate;
    ZU_U32 u32MaxBitRate;
    ZU_U32 u32MaxQp;
    ZU_U32 u32MinQp;
} ZU_VENC_AttrH264Vbr_t;

/* Has no u32StatTime, since a fixed QP regulates nothing over time. That moves u32SrcFrmRate to
   offset 4, where the other rate-control records keep the statistics time. */
typedef struct {
    ZU_U32 u32Gop;
    ZU_U32 u32SrcFrmRate;
    ZU_U32 u32IQp;
    ZU_U32 u32PQp;
} ZU_VENC_AttrH264FixQp_t;

/* Carries both an average and a ceiling. The average sits at offset 12, where the VBR record has
   its ceiling. */
typedef struct {
    ZU_U32 u32Gop;
    ZU_U32 u32StatTime;
    ZU_U32 u32SrcFrmRate;
    ZU_U32 u32AvgBitRate;
    ZU_U32 u32MaxBitRate;
} ZU_VENC_AttrH264Abr_t;

/* Same layout as ZU_VENC_AttrH264Cbr_t; the H.265 VBR and fixed-QP records match their H.264
   counterparts in the same way. */
typedef struct {
    ZU_U32 u32Gop;
    ZU_U32 u32StatTime;
    ZU_U32 u32SrcFrmRate;
    ZU_U32 u32BitRate;
    ZU_U32 u32FluctuateLevel;
} ZU_VENC_AttrH265Cbr_t;

typedef struct {
    ZU_U32 u32Gop;
    ZU_U32 u32StatTime;
    ZU_U32 u32SrcFrmRate;
    ZU_U32 u32MaxBitRate;
    ZU_U32 u32MaxQp;
    ZU_U32 u32MinQp;
} ZU_VENC_AttrH265Vbr_t;

typedef struct {
    ZU_U32 u32Gop;
    ZU_U32 u32SrcFrmRate;
    ZU_U32 u32IQp;
    ZU_U32 u32PQp;
} ZU_VENC_AttrH265FixQp_t;

/* Union members shared with the board form of the record (zu_venc_cmd.h). */
#define ZU_VENC_RC_ATTR_MEMBERS                                                                    \
    ZU_VENC_AttrH264Cbr_t stAttrH264Cbr;                                                           \
    ZU_VENC_AttrH264Vbr_t stAttrH264Vbr;                                                           \
    ZU_VENC_AttrH264FixQp_t stAttrH264FixQp;                                                       \
    ZU_VENC_AttrH264Abr_t stAttrH264Abr;                                                           \
    ZU_VENC_AttrH265Cbr_t stAttrH265Cbr;                                                           \
    ZU_VENC_AttrH265Vbr_t stAttrH265Vbr;                                                           \
    ZU_VENC_AttrH265FixQp_t stAttrH265FixQp;

/* eRcMode says which union member is valid. Filling stAttrH264FixQp while the mode is H264CBR
   would put the frame rate where the CBR record expects the statistics time. */
typedef struct {
    ZU_VENC_RcMode_e eRcMode;
    union {
        /* Seven overlapping members; the largest, the VBR records with 24 bytes, set the size of
           the union. */
        ZU_VENC_RC_ATTR_MEMBERS
    };
    /* A user pointer inside a record, so its width ties the layout of this type, and of
       ZU_VENC_ChnAttr_t around it, to the pointer size. */
    void *pRcAttr;
} ZU_VENC_RcAttr_t;

/* Both parts have their own selector and nothing in the types forces them to agree, so set eType
   and eRcMode together when changing codec. */
typedef struct {
    ZU_VENC_Attr_t stVeAttr;
    ZU_VENC_RcAttr_t stRcAttr;
} ZU_VENC_ChnAttr_t;

/* The field order differs from that of the CBR record: the I/P QP difference comes first here but
   fifth there. Assign by name, never by copying one record over the other. */
typedef struct {
    ZU_S32 s32IPQPDelta;
    ZU_S32 s32ChangePos;
    ZU_U32 u32MinIprop;
    ZU_U32 u32MaxIprop;
    ZU_U32 u32MinIQP;
} ZU_VENC_ParamH264Vbr_t;

typedef struct {
    ZU_U32 u32MinIprop;
    ZU_U32 u32MaxIprop;
    ZU_U32 u32MaxQp;
    ZU_U32 u32MinQp;
    ZU_S32 s32IPQPDelta;
    ZU_S32 s32QualityLevel;
    ZU_U32 u32MinIQp;
} ZU_VENC_ParamH264Cbr_t;

/* Only two fields, as the general QP limits for H.265 VBR are part of ZU_VENC_AttrH265Vbr_t. */
typedef struct {
    ZU_S32 s32IPQPDelta;
    ZU_U32 u32MinIQp;
} ZU_VENC_ParamH265Vbr_t;

/* Like the H.264 CBR parameters but without the two Iprop fields, so the rest starts 8 bytes
   earlier. */
typedef struct {
    ZU_U32 u32MaxQp;
    ZU_U32 u32MinQp;
    ZU_S32 s32IPQPDelta;
    ZU_S32 s32QualityLevel;
    ZU_U32 u32MinIQp;
} ZU_VENC_ParamH265Cbr_t;

/* Union members shared with the board form of the record (zu_venc_cmd.h). */
#define ZU_VENC_RC_PARAM_MEMBERS                                                                   \
    ZU_VENC_ParamH264Cbr_t stParamH264Cbr;                                                         \
    ZU_VENC_ParamH264Vbr_t stParamH264VBR;                                                         \
    ZU_VENC_ParamH265Cbr_t stParamH265Cbr;                                                         \
    ZU_VENC_ParamH265Vbr_t stParamH265Vbr;

/* Has no selector, unlike ZU_VENC_RcAttr_t. The first union word is the minimum Iprop for H.264
   CBR, a signed QP difference for both VBR modes and the maximum QP for H.265 CBR, so the
   channel's mode must be known. There is no member for ABR or the fixed-QP modes. */
typedef struct {
    /* Arrays of one element: 0 is the only valid index, and each takes the same 4 bytes as a plain
       value. */
    ZU_U32 au32ThrdI[1];
    ZU_U32 au32ThrdP[1];
    ZU_U32 u32RowQpDelta;
    union {
        ZU_VENC_RC_PARAM_MEMBERS
    };
    void *pRcParam;
} ZU_VENC_RcParam_t;

/* Cropping is switched by bEnable, not by an empty rectangle, so the rectangle can stay filled in
   while cropping is off. */
typedef struct {
    ZU_BOOL bEnable;
    ZU_VENC_Rect_t stRect;
} ZU_VENC_CropCfg_t;

/* Wraps a single count for ZU_VENC_StartRecvPicEx. It is signed, in contrast to the unsigned
   counters of ZU_VENC_ChnStat_t. */
typedef struct {
    ZU_S32 s32RecvPicNum;
} ZU_VENC_RecvPicParam_t;

/* H.264 requires two IDR pictures that directly follow each other to have different idr_pic_id
   values, so a fixed id is a concern when IDR frames come back to back. */
typedef struct {
    ZU_VENC_H264eIdrPicIdMode_e eH264eIdrPicIdMode;
    ZU_U32 u32H264eIdrPicId;
} ZU_VENC_H264IdrPicIdCfg_t;

/* u32FrmLostBpsThr is a rate in bits per second, while ZU_VENC_SuperFrameCfg_t holds sizes in bits
   for a single frame; do not carry values from one to the other. */
typedef struct {
    ZU_BOOL bFrmLostOpen;
    ZU_U32 u32FrmLostBpsThr;
    ZU_VENC_FrameLostMode_e eFrmLostMode;
    ZU_U32 u32EncFrmGaps;
} ZU_VENC_ParamFrameLost_t;

typedef struct {
    ZU_VENC_SuperFrmMode_e eSuperFrmMode;
    ZU_U32 u32SuperIFrmBitsThr;
    ZU_U32 u32SuperPFrmBitsThr;
    ZU_U32 u32SuperBFrmBitsThr;
} ZU_VENC_SuperFrameCfg_t;

typedef struct {
    ZU_U32 u32OneStreamBuffer;
    ZU_U32 u32H265eMiniBufMode;
} ZU_VENC_ParamModH265e_t;

typedef struct {
    ZU_U32 u32OneStreamBuffer;
    ZU_U32 u32JpegeMiniBufMode;
} ZU_VENC_ParamModJpege_t;

/* The union covers H.265 and JPEG only; the other module types have no member here. Both members
   are two 32-bit values with u32OneStreamBuffer first, so a wrong eVencModType is not noticeable
   from the layout. */
typedef struct {
    ZU_VENC_ModType_e eVencModType;
    union {
        ZU_VENC_ParamModH265e_t stH265eModParam;
        ZU_VENC_ParamModJpege_t stJpegeModParam;
    };
} ZU_VENC_ModParam_t;

/* The board's layouts. Types holding a user pointer match only where pointers are 32-bit. */
ZU_CHECK_SIZE(ZU_VENC_Rect_t, 16);
ZU_CHECK_OFFSET(ZU_VENC_Rect_t, u32Left, 0);
ZU_CHECK_OFFSET(ZU_VENC_Rect_t, u32Top, 4);
ZU_CHECK_OFFSET(ZU_VENC_Rect_t, u32Width, 8);
ZU_CHECK_OFFSET(ZU_VENC_Rect_t, u32Height, 12);
ZU_CHECK_SIZE(ZU_VENC_DataType_t, 4);
/* All three views start at 0, which makes the type a plain 4-byte value inside packs. */
ZU_CHECK_OFFSET(ZU_VENC_DataType_t, eH264EType, 0);
ZU_CHECK_OFFSET(ZU_VENC_DataType_t, eJPEGEType, 0);
ZU_CHECK_OFFSET(ZU_VENC_DataType_t, eH265EType, 0);
ZU_CHECK_SIZE(ZU_VENC_PackInfo_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_PackInfo_t, stPackType, 0);
ZU_CHECK_OFFSET(ZU_VENC_PackInfo_t, u32PackOffset, 4);
ZU_CHECK_OFFSET(ZU_VENC_PackInfo_t, u32PackLength, 8);
#if ZU_ILP32
/* The eight sub-entries take 8 * 12 = 96 bytes from offset 40, giving 136. Changing the length of
   asackInfo changes the distance between packs in the caller's array. */
ZU_CHECK_SIZE(ZU_VENC_Pack_t, 136);
ZU_CHECK_OFFSET(ZU_VENC_Pack_t, phyAddr, 0);
ZU_CHECK_OFFSET(ZU_VENC_Pack_t, pu8Addr, 8);
ZU_CHECK_OFFSET(ZU_VENC_Pack_t, u32Len, 12);
/* Already a multiple of 8, so no padding is needed before the time stamp. With an 8-byte pointer
   u32Len would move to 16 and u64PTS to 24. */
ZU_CHECK_OFFSET(ZU_VENC_Pack_t, u64PTS, 16);
ZU_CHECK_OFFSET(ZU_VENC_Pack_t, bFrameEnd, 24);
ZU_CHECK_OFFSET(ZU_VENC_Pack_t, stDataType, 28);
ZU_CHECK_OFFSET(ZU_VENC_Pack_t, u32Offset, 32);
ZU_CHECK_OFFSET(ZU_VENC_Pack_t, u32DataNum, 36);
ZU_CHECK_OFFSET(ZU_VENC_Pack_t, asackInfo, 40);
#endif
ZU_CHECK_SIZE(ZU_VENC_StreamInfoH264_t, 56);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32PicBytesNum, 0);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32PSkipMbNum, 4);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32IpcmMbNum, 8);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32Inter16x8MbNum, 12);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32Inter16x16MbNum, 16);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32Inter8x16MbNum, 20);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32Inter8x8MbNum, 24);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32Intra16MbNum, 28);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32Intra8MbNum, 32);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32Intra4MbNum, 36);
/* Ten 32-bit counters come before it, hence 40. The enums that follow count as 4 bytes each. */
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, eRefSliceType, 40);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, eRefType, 44);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32UpdateAttrCnt, 48);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH264_t, u32StartQp, 52);
ZU_CHECK_SIZE(ZU_VENC_StreamInfoJpeg_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoJpeg_t, u32PicBytesNum, 0);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoJpeg_t, u32UpdateAttrCnt, 4);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoJpeg_t, u32Qfactor, 8);
ZU_CHECK_SIZE(ZU_VENC_StreamInfoH265_t, 48);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32PicBytesNum, 0);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32Inter64x64CuNum, 4);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32Inter32x32CuNum, 8);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32Inter16x16CuNum, 12);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32Inter8x8CuNum, 16);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32Intra32x32CuNum, 20);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32Intra16x16CuNum, 24);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32Intra8x8CuNum, 28);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32Intra4x4CuNum, 32);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, eRefType, 36);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32UpdateAttrCnt, 40);
ZU_CHECK_OFFSET(ZU_VENC_StreamInfoH265_t, u32StartQp, 44);
#if ZU_ILP32
/* The 12-byte head plus the largest statistics record, H.264 with 56 bytes, gives 68. */
ZU_CHECK_SIZE(ZU_VENC_Stream_t, 68);
ZU_CHECK_OFFSET(ZU_VENC_Stream_t, pstPack, 0);
ZU_CHECK_OFFSET(ZU_VENC_Stream_t, u32PackCount, 4);
ZU_CHECK_OFFSET(ZU_VENC_Stream_t, u32Seq, 8);
ZU_CHECK_OFFSET(ZU_VENC_Stream_t, stH264Info, 12);
ZU_CHECK_OFFSET(ZU_VENC_Stream_t, stJpegInfo, 12);
ZU_CHECK_OFFSET(ZU_VENC_Stream_t, stH265Info, 12);
#endif
ZU_CHECK_SIZE(ZU_VENC_AttrH264_t, 36);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264_t, u32MaxPicWidth, 0);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264_t, u32MaxPicHeight, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264_t, u32BufSize, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264_t, u32Profile, 12);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264_t, bByFrame, 16);
/* bByFrame is one byte at 16, and three bytes of padding bring the next 32-bit field to 20. */
ZU_CHECK_OFFSET(ZU_VENC_AttrH264_t, u32PicWidth, 20);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264_t, u32PicHeight, 24);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264_t, u32BFrameNum, 28);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264_t, u32RefNum, 32);
ZU_CHECK_SIZE(ZU_VENC_AttrMjpeg_t, 24);
ZU_CHECK_OFFSET(ZU_VENC_AttrMjpeg_t, u32MaxPicWidth, 0);
ZU_CHECK_OFFSET(ZU_VENC_AttrMjpeg_t, u32MaxPicHeight, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrMjpeg_t, u32BufSize, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrMjpeg_t, bByFrame, 12);
ZU_CHECK_OFFSET(ZU_VENC_AttrMjpeg_t, u32PicWidth, 16);
ZU_CHECK_OFFSET(ZU_VENC_AttrMjpeg_t, u32PicHeight, 20);
ZU_CHECK_SIZE(ZU_VENC_AttrJpeg_t, 28);
ZU_CHECK_OFFSET(ZU_VENC_AttrJpeg_t, u32MaxPicWidth, 0);
ZU_CHECK_OFFSET(ZU_VENC_AttrJpeg_t, u32MaxPicHeight, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrJpeg_t, u32BufSize, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrJpeg_t, bByFrame, 12);
ZU_CHECK_OFFSET(ZU_VENC_AttrJpeg_t, u32PicWidth, 16);
/* Same offset as in ZU_VENC_AttrMjpeg_t; the two JPEG records part only after this field. */
ZU_CHECK_OFFSET(ZU_VENC_AttrJpeg_t, u32PicHeight, 20);
ZU_CHECK_OFFSET(ZU_VENC_AttrJpeg_t, bSupportDCF, 24);
ZU_CHECK_SIZE(ZU_VENC_AttrH265_t, 36);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265_t, u32MaxPicWidth, 0);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265_t, u32MaxPicHeight, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265_t, u32BufSize, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265_t, u32Profile, 12);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265_t, bByFrame, 16);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265_t, u32PicWidth, 20);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265_t, u32PicHeight, 24);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265_t, u32BFrameNum, 28);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265_t, u32RefNum, 32);
/* 4 bytes of selector plus the largest member: the H.264 and H.265 attributes have 36 bytes each. */
ZU_CHECK_SIZE(ZU_VENC_Attr_t, 40);
ZU_CHECK_OFFSET(ZU_VENC_Attr_t, eType, 0);
ZU_CHECK_OFFSET(ZU_VENC_Attr_t, stAttrH264e, 4);
ZU_CHECK_OFFSET(ZU_VENC_Attr_t, stAttrMjpeg, 4);
ZU_CHECK_OFFSET(ZU_VENC_Attr_t, stAttrJpeg, 4);
ZU_CHECK_OFFSET(ZU_VENC_Attr_t, stAttrH265e, 4);
ZU_CHECK_SIZE(ZU_VENC_ChnStat_t, 24);
ZU_CHECK_OFFSET(ZU_VENC_ChnStat_t, u32LeftPics, 0);
ZU_CHECK_OFFSET(ZU_VENC_ChnStat_t, u32LeftStreamBytes, 4);
ZU_CHECK_OFFSET(ZU_VENC_ChnStat_t, u32LeftStreamFrames, 8);
ZU_CHECK_OFFSET(ZU_VENC_ChnStat_t, u32CurPacks, 12);
ZU_CHECK_OFFSET(ZU_VENC_ChnStat_t, u32LeftRecvPics, 16);
ZU_CHECK_OFFSET(ZU_VENC_ChnStat_t, u32LeftEncPics, 20);
ZU_CHECK_SIZE(ZU_VENC_ParamH264SliceSplit_t, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264SliceSplit_t, bSplitEnable, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264SliceSplit_t, u32SliceRowCount, 4);
ZU_CHECK_SIZE(ZU_VENC_ParamH264InterPred_t, 16);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264InterPred_t, u32HWSize, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264InterPred_t, u32VWSize, 4);
/* The switches lie at 8 to 12 without gaps, which holds only while ZU_BOOL is one byte. Three
   bytes of padding then round the record up to 16. */
ZU_CHECK_OFFSET(ZU_VENC_ParamH264InterPred_t, bInter16x16PredEn, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264InterPred_t, bInter16x8PredEn, 9);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264InterPred_t, bInter8x16PredEn, 10);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264InterPred_t, bInter8x8PredEn, 11);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264InterPred_t, bExtedgeEn, 12);
ZU_CHECK_SIZE(ZU_VENC_ParamH264IntraPred_t, 24);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264IntraPred_t, bIntra16x16PredEn, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264IntraPred_t, bIntraNxNPredEn, 1);
/* Two one-byte switches end at 2, and alignment moves this 32-bit field to 4. Reordering the
   fields to save space would break the format. */
ZU_CHECK_OFFSET(ZU_VENC_ParamH264IntraPred_t, constrained_intra_pred_flag, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264IntraPred_t, bIpcmEn, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264IntraPred_t, u32Intra16x16Penalty, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264IntraPred_t, u32Intra4x4Penalty, 16);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264IntraPred_t, bIntraPlanarPenalty, 20);
ZU_CHECK_SIZE(ZU_VENC_ParamH264Trans_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Trans_t, u32IntraTransMode, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Trans_t, u32InterTransMode, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Trans_t, s32ChromaQpIndexOffset, 8);
ZU_CHECK_SIZE(ZU_VENC_ParamH264Entropy_t, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Entropy_t, u32EntropyEncModeI, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Entropy_t, u32EntropyEncModeP, 4);
ZU_CHECK_SIZE(ZU_VENC_ParamH265InterPred_t, 16);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265InterPred_t, u32HWSize, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265InterPred_t, u32VWSize, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265InterPred_t, bInter16x16PredEn, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265InterPred_t, bInter16x8PredEn, 9);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265InterPred_t, bInter8x16PredEn, 10);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265InterPred_t, bInter8x8PredEn, 11);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265InterPred_t, bExtedgeEn, 12);
ZU_CHECK_SIZE(ZU_VENC_ParamH265IntraPred_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265IntraPred_t, u32Intra32x32Penalty, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265IntraPred_t, u32Intra16x16Penalty, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265IntraPred_t, u32Intra8x8Penalty, 8);
ZU_CHECK_SIZE(ZU_VENC_ParamH265Trans_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Trans_t, u32IntraTransMode, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Trans_t, u32InterTransMode, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Trans_t, s32ChromaQpIndexOffset, 8);
ZU_CHECK_SIZE(ZU_VENC_ParamH264Dblk_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Dblk_t, disable_deblocking_filter_idc, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Dblk_t, slice_alpha_c0_offset_div2, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Dblk_t, slice_beta_offset_div2, 8);
ZU_CHECK_SIZE(ZU_VENC_ParamH264VuiAspectRatio_t, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiAspectRatio_t, u8AspectRatioInfoPresentFlag, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiAspectRatio_t, u8AspectRatioIdc, 1);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiAspectRatio_t, u8OverscanInfoPresentFlag, 2);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiAspectRatio_t, u8OverscanAppropriateFlag, 3);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiAspectRatio_t, u16SarWidth, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiAspectRatio_t, u16SarHeight, 6);
ZU_CHECK_SIZE(ZU_VENC_ParamH264VuiTimeInfo_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiTimeInfo_t, u8TimingInfoPresentFlag, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiTimeInfo_t, u8FixedFrameRateFlag, 1);
/* Two flag bytes and two bytes of padding come before it. */
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiTimeInfo_t, u32NumUnitsInTick, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiTimeInfo_t, u32TimeScale, 8);
/* Made of single bytes only, so it needs no alignment and keeps its odd size of 7. */
ZU_CHECK_SIZE(ZU_VENC_ParamH264VuiVideoSignal_t, 7);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiVideoSignal_t, u8VideosignalTypePresentFlag, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiVideoSignal_t, u8VideoFormat, 1);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiVideoSignal_t, u8VideoFullRangeFlag, 2);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiVideoSignal_t, u8ColourDescriptionPresentFlag, 3);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiVideoSignal_t, u8ColourPrimaries, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiVideoSignal_t, u8TransferCharacteristics, 5);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264VuiVideoSignal_t, u8MatrixCoefficients, 6);
/* The parts add up to 8 + 12 + 7 = 27, and one byte of padding rounds this to 28 because the time
   fields need 4-byte alignment. */
ZU_CHECK_SIZE(ZU_VENC_ParamH264Vui_t, 28);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Vui_t, stVuiAspectRatio, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Vui_t, stVuiTimeInfo, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Vui_t, stVuiVideoSignal, 20);
ZU_CHECK_SIZE(ZU_VENC_ParamH265VuiAspectRatio_t, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265VuiAspectRatio_t, u16SarWidth, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265VuiAspectRatio_t, u16SarHeight, 2);
ZU_CHECK_SIZE(ZU_VENC_ParamH265VuiTimeInfo_t, 1);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265VuiTimeInfo_t, u8TimingInfoPresentFlag, 0);
ZU_CHECK_SIZE(ZU_VENC_ParamH265VuiVideoSignal_t, 7);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265VuiVideoSignal_t, u8VideosignalTypePresentFlag, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265VuiVideoSignal_t, u8VideoFormat, 1);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265VuiVideoSignal_t, u8VideoFullRangeFlag, 2);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265VuiVideoSignal_t, u8ColourDescriptionPresentFlag, 3);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265VuiVideoSignal_t, u8ColourPrimaries, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265VuiVideoSignal_t, u8TransferCharacteristics, 5);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265VuiVideoSignal_t, u8MatrixCoefficients, 6);
ZU_CHECK_SIZE(ZU_VENC_ParamH265Vui_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Vui_t, stVuiAspectRatio, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Vui_t, stVuiTimeInfo, 4);
/* Follows the one-byte timing record directly at 5. Adding a 32-bit field to that record would
   move this offset and grow the whole VUI record. */
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Vui_t, stVuiVideoSignal, 5);
ZU_CHECK_SIZE(ZU_VENC_ParamH265SliceSplit_t, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265SliceSplit_t, bSplitEnable, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265SliceSplit_t, u32SliceRowCount, 4);
ZU_CHECK_SIZE(ZU_VENC_ParamH265Dblk_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Dblk_t, disable_deblocking_filter_idc, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Dblk_t, slice_tc_offset_div2, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Dblk_t, slice_beta_offset_div2, 8);
ZU_CHECK_SIZE(ZU_VENC_ParamJpeg_t, 136);
ZU_CHECK_OFFSET(ZU_VENC_ParamJpeg_t, u32Qfactor, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamJpeg_t, au8YQt, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamJpeg_t, au8CbCrQt, 68);
/* 4 + 64 + 64 = 132, so no padding is needed after the tables. */
ZU_CHECK_OFFSET(ZU_VENC_ParamJpeg_t, u32McuPerEcs, 132);
ZU_CHECK_SIZE(ZU_VENC_RoiCfg_t, 28);
ZU_CHECK_OFFSET(ZU_VENC_RoiCfg_t, u32Index, 0);
ZU_CHECK_OFFSET(ZU_VENC_RoiCfg_t, bEnable, 4);
ZU_CHECK_OFFSET(ZU_VENC_RoiCfg_t, bAbsQp, 5);
ZU_CHECK_OFFSET(ZU_VENC_RoiCfg_t, s32Qp, 8);
/* s32Qp ends at 12, where the 16-byte rectangle follows, which gives 28 in all. */
ZU_CHECK_OFFSET(ZU_VENC_RoiCfg_t, stRect, 12);
ZU_CHECK_SIZE(ZU_VENC_RoiBgFrameRate_t, 8);
ZU_CHECK_OFFSET(ZU_VENC_RoiBgFrameRate_t, s32SrcFrmRate, 0);
ZU_CHECK_OFFSET(ZU_VENC_RoiBgFrameRate_t, s32DstFrmRate, 4);
ZU_CHECK_SIZE(ZU_VENC_ParamRef_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamRef_t, u32Base, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamRef_t, u32Enhance, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamRef_t, bEnablePred, 8);
ZU_CHECK_SIZE(ZU_VENC_AttrH264Cbr_t, 20);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Cbr_t, u32Gop, 0);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Cbr_t, u32StatTime, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Cbr_t, u32SrcFrmRate, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Cbr_t, u32BitRate, 12);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Cbr_t, u32FluctuateLevel, 16);
ZU_CHECK_SIZE(ZU_VENC_AttrH264Vbr_t, 24);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Vbr_t, u32Gop, 0);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Vbr_t, u32StatTime, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Vbr_t, u32SrcFrmRate, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Vbr_t, u32MaxBitRate, 12);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Vbr_t, u32MaxQp, 16);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Vbr_t, u32MinQp, 20);
ZU_CHECK_SIZE(ZU_VENC_AttrH264FixQp_t, 16);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264FixQp_t, u32Gop, 0);
/* At 4 rather than the 8 of the CBR, VBR and ABR records, because there is no statistics time
   before it. */
ZU_CHECK_OFFSET(ZU_VENC_AttrH264FixQp_t, u32SrcFrmRate, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264FixQp_t, u32IQp, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264FixQp_t, u32PQp, 12);
ZU_CHECK_SIZE(ZU_VENC_AttrH264Abr_t, 20);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Abr_t, u32Gop, 0);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Abr_t, u32StatTime, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Abr_t, u32SrcFrmRate, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Abr_t, u32AvgBitRate, 12);
ZU_CHECK_OFFSET(ZU_VENC_AttrH264Abr_t, u32MaxBitRate, 16);
ZU_CHECK_SIZE(ZU_VENC_AttrH265Cbr_t, 20);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Cbr_t, u32Gop, 0);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Cbr_t, u32StatTime, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Cbr_t, u32SrcFrmRate, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Cbr_t, u32BitRate, 12);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Cbr_t, u32FluctuateLevel, 16);
ZU_CHECK_SIZE(ZU_VENC_AttrH265Vbr_t, 24);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Vbr_t, u32Gop, 0);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Vbr_t, u32StatTime, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Vbr_t, u32SrcFrmRate, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Vbr_t, u32MaxBitRate, 12);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Vbr_t, u32MaxQp, 16);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265Vbr_t, u32MinQp, 20);
ZU_CHECK_SIZE(ZU_VENC_AttrH265FixQp_t, 16);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265FixQp_t, u32Gop, 0);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265FixQp_t, u32SrcFrmRate, 4);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265FixQp_t, u32IQp, 8);
ZU_CHECK_OFFSET(ZU_VENC_AttrH265FixQp_t, u32PQp, 12);
#if ZU_ILP32
/* 4 bytes of mode, a 24-byte union and a 4-byte pointer. With 8-byte pointers pRcAttr would move
   from 28 to 32 and the size would become 40. */
ZU_CHECK_SIZE(ZU_VENC_RcAttr_t, 32);
ZU_CHECK_OFFSET(ZU_VENC_RcAttr_t, eRcMode, 0);
ZU_CHECK_OFFSET(ZU_VENC_RcAttr_t, stAttrH264Cbr, 4);
ZU_CHECK_OFFSET(ZU_VENC_RcAttr_t, stAttrH264Vbr, 4);
ZU_CHECK_OFFSET(ZU_VENC_RcAttr_t, stAttrH264FixQp, 4);
ZU_CHECK_OFFSET(ZU_VENC_RcAttr_t, stAttrH264Abr, 4);
ZU_CHECK_OFFSET(ZU_VENC_RcAttr_t, stAttrH265Cbr, 4);
ZU_CHECK_OFFSET(ZU_VENC_RcAttr_t, stAttrH265Vbr, 4);
ZU_CHECK_OFFSET(ZU_VENC_RcAttr_t, stAttrH265FixQp, 4);
ZU_CHECK_OFFSET(ZU_VENC_RcAttr_t, pRcAttr, 28);
#endif
#if ZU_ILP32
/* The sum of its parts: 40 + 32 = 72. */
ZU_CHECK_SIZE(ZU_VENC_ChnAttr_t, 72);
ZU_CHECK_OFFSET(ZU_VENC_ChnAttr_t, stVeAttr, 0);
ZU_CHECK_OFFSET(ZU_VENC_ChnAttr_t, stRcAttr, 40);
#endif
ZU_CHECK_SIZE(ZU_VENC_ParamH264Vbr_t, 20);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Vbr_t, s32IPQPDelta, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Vbr_t, s32ChangePos, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Vbr_t, u32MinIprop, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Vbr_t, u32MaxIprop, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Vbr_t, u32MinIQP, 16);
ZU_CHECK_SIZE(ZU_VENC_ParamH264Cbr_t, 28);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Cbr_t, u32MinIprop, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Cbr_t, u32MaxIprop, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Cbr_t, u32MaxQp, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Cbr_t, u32MinQp, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Cbr_t, s32IPQPDelta, 16);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Cbr_t, s32QualityLevel, 20);
ZU_CHECK_OFFSET(ZU_VENC_ParamH264Cbr_t, u32MinIQp, 24);
ZU_CHECK_SIZE(ZU_VENC_ParamH265Vbr_t, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Vbr_t, s32IPQPDelta, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Vbr_t, u32MinIQp, 4);
ZU_CHECK_SIZE(ZU_VENC_ParamH265Cbr_t, 20);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Cbr_t, u32MaxQp, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Cbr_t, u32MinQp, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Cbr_t, s32IPQPDelta, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Cbr_t, s32QualityLevel, 12);
ZU_CHECK_OFFSET(ZU_VENC_ParamH265Cbr_t, u32MinIQp, 16);
#if ZU_ILP32
/* The union begins at 12 and its largest member, H.264 CBR, has 28 bytes, so the pointer is at 40
   and the size 44. With 8-byte pointers the offset would stay 40 but the size would grow to 48. */
ZU_CHECK_SIZE(ZU_VENC_RcParam_t, 44);
ZU_CHECK_OFFSET(ZU_VENC_RcParam_t, au32ThrdI, 0);
ZU_CHECK_OFFSET(ZU_VENC_RcParam_t, au32ThrdP, 4);
ZU_CHECK_OFFSET(ZU_VENC_RcParam_t, u32RowQpDelta, 8);
ZU_CHECK_OFFSET(ZU_VENC_RcParam_t, stParamH264Cbr, 12);
ZU_CHECK_OFFSET(ZU_VENC_RcParam_t, stParamH264VBR, 12);
ZU_CHECK_OFFSET(ZU_VENC_RcParam_t, stParamH265Cbr, 12);
ZU_CHECK_OFFSET(ZU_VENC_RcParam_t, stParamH265Vbr, 12);
ZU_CHECK_OFFSET(ZU_VENC_RcParam_t, pRcParam, 40);
#endif
ZU_CHECK_SIZE(ZU_VENC_CropCfg_t, 20);
ZU_CHECK_OFFSET(ZU_VENC_CropCfg_t, bEnable, 0);
/* bEnable uses one byte, and the rectangle's 32-bit fields force three bytes of padding after it. */
ZU_CHECK_OFFSET(ZU_VENC_CropCfg_t, stRect, 4);
ZU_CHECK_SIZE(ZU_VENC_RecvPicParam_t, 4);
ZU_CHECK_OFFSET(ZU_VENC_RecvPicParam_t, s32RecvPicNum, 0);
ZU_CHECK_SIZE(ZU_VENC_H264IdrPicIdCfg_t, 8);
ZU_CHECK_OFFSET(ZU_VENC_H264IdrPicIdCfg_t, eH264eIdrPicIdMode, 0);
ZU_CHECK_OFFSET(ZU_VENC_H264IdrPicIdCfg_t, u32H264eIdrPicId, 4);
ZU_CHECK_SIZE(ZU_VENC_ParamFrameLost_t, 16);
ZU_CHECK_OFFSET(ZU_VENC_ParamFrameLost_t, bFrmLostOpen, 0);
/* The same padding after a one-byte switch as in ZU_VENC_CropCfg_t. */
ZU_CHECK_OFFSET(ZU_VENC_ParamFrameLost_t, u32FrmLostBpsThr, 4);
ZU_CHECK_OFFSET(ZU_VENC_ParamFrameLost_t, eFrmLostMode, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamFrameLost_t, u32EncFrmGaps, 12);
ZU_CHECK_SIZE(ZU_VENC_SuperFrameCfg_t, 16);
ZU_CHECK_OFFSET(ZU_VENC_SuperFrameCfg_t, eSuperFrmMode, 0);
ZU_CHECK_OFFSET(ZU_VENC_SuperFrameCfg_t, u32SuperIFrmBitsThr, 4);
ZU_CHECK_OFFSET(ZU_VENC_SuperFrameCfg_t, u32SuperPFrmBitsThr, 8);
ZU_CHECK_OFFSET(ZU_VENC_SuperFrameCfg_t, u32SuperBFrmBitsThr, 12);
ZU_CHECK_SIZE(ZU_VENC_ParamModH265e_t, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamModH265e_t, u32OneStreamBuffer, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamModH265e_t, u32H265eMiniBufMode, 4);
ZU_CHECK_SIZE(ZU_VENC_ParamModJpege_t, 8);
ZU_CHECK_OFFSET(ZU_VENC_ParamModJpege_t, u32OneStreamBuffer, 0);
ZU_CHECK_OFFSET(ZU_VENC_ParamModJpege_t, u32JpegeMiniBufMode, 4);
/* 4 bytes of module type plus 8 for either member. A longer parameter record for one codec would
   enlarge the message for both. */
ZU_CHECK_SIZE(ZU_VENC_ModParam_t, 12);
ZU_CHECK_OFFSET(ZU_VENC_ModParam_t, eVencModType, 0);
ZU_CHECK_OFFSET(ZU_VENC_ModParam_t, stH265eModParam, 4);
ZU_CHECK_OFFSET(ZU_VENC_ModParam_t, stJpegeModParam, 4);

#endif /* ZU_VENC_TYPES_H */
