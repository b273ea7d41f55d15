/*
 * libzu_venc: the video encoder's channels over "/dev/zu_venc", and its
 * encoded stream from the channel's output port. Every function returns 0 on
 * success or a result code (0xA002xxxx for the library's own checks,
 * whatever the driver or the base library answered otherwise).
 */
#ifndef ZU_VENC_H
#define ZU_VENC_H

#include "zu_venc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C interface of the video encoder, built around a channel number that the calls take
   first, apart from the two module-parameter functions. A channel is created from a
   ZU_VENC_ChnAttr_t and told to start receiving pictures; encoded frames are then fetched with
   ZU_VENC_GetStream and given back with ZU_VENC_ReleaseStream. The tuning calls come as Set/Get
   pairs over the same parameter type, with setters reading through a const pointer and getters
   writing into storage the caller supplies. */
ZU_S32 ZU_VENC_SetModParam(const ZU_VENC_ModParam_t *pstModParam);
ZU_S32 ZU_VENC_GetModParam(ZU_VENC_ModParam_t *pstModParam);

/* pstAttr holds two selectors, the codec in stVeAttr.eType and the rate control in
   stRcAttr.eRcMode. Set both to the same codec family and fill the matching union members. */
ZU_S32 ZU_VENC_CreateChn(ZU_VENC_CHN VeChn, const ZU_VENC_ChnAttr_t *pstAttr);
ZU_S32 ZU_VENC_DestroyChn(ZU_VENC_CHN VeChn);
ZU_S32 ZU_VENC_ResetChn(ZU_VENC_CHN VeChn);
ZU_S32 ZU_VENC_StartRecvPic(ZU_VENC_CHN VeChn);
/* Differs from ZU_VENC_StartRecvPic by the picture count carried in pstRecvParam. */
ZU_S32 ZU_VENC_StartRecvPicEx(ZU_VENC_CHN VeChn, const ZU_VENC_RecvPicParam_t *pstRecvParam);
ZU_S32 ZU_VENC_StopRecvPic(ZU_VENC_CHN VeChn);
ZU_S32 ZU_VENC_Query(ZU_VENC_CHN VeChn, ZU_VENC_ChnStat_t *pstStat);
ZU_S32 ZU_VENC_SetChnAttr(ZU_VENC_CHN VeChn, const ZU_VENC_ChnAttr_t *pstAttr);
ZU_S32 ZU_VENC_GetChnAttr(ZU_VENC_CHN VeChn, ZU_VENC_ChnAttr_t *pstAttr);
/* The device number comes back through the pointer because the return value is taken by the result
   code. */
ZU_S32 ZU_VENC_GetChnDevid(ZU_VENC_CHN VeChn, ZU_U32 *pu32DevId);

/* Fetches one encoded frame into pack 0 of the caller's packs (s32MilliSec -1 waits, 0 polls). */
ZU_S32 ZU_VENC_GetStream(ZU_VENC_CHN VeChn, ZU_VENC_Stream_t *pstStream, ZU_S32 s32MilliSec);
/* Takes the same record that ZU_VENC_GetStream filled, so keep it, and the pack array its pstPack
   points to, unchanged until this call. */
ZU_S32 ZU_VENC_ReleaseStream(ZU_VENC_CHN VeChn, ZU_VENC_Stream_t *pstStream);
ZU_S32 ZU_VENC_SetMaxStreamCnt(ZU_VENC_CHN VeChn, ZU_U32 u32MaxStrmCnt);
ZU_S32 ZU_VENC_GetMaxStreamCnt(ZU_VENC_CHN VeChn, ZU_U32 *pu32MaxStrmCnt);
/* A pollable descriptor of the channel's output port; -1 or -2 on failure. */
ZU_S32 ZU_VENC_GetFd(ZU_VENC_CHN VeChn);
/* Takes the channel, not the descriptor that ZU_VENC_GetFd returned. */
ZU_S32 ZU_VENC_CloseFd(ZU_VENC_CHN VeChn);

/* The length is passed apart from the data, so the bytes need no terminator and may contain zeros. */
ZU_S32 ZU_VENC_InsertUserData(ZU_VENC_CHN VeChn, ZU_U8 *pu8Data, ZU_U32 u32Len);
ZU_S32 ZU_VENC_RequestIdr(ZU_VENC_CHN VeChn, ZU_BOOL bInstant);
ZU_S32 ZU_VENC_EnableIdr(ZU_VENC_CHN VeChn, ZU_BOOL bEnableIdr);
ZU_S32 ZU_VENC_SetH264IdrPicId(ZU_VENC_CHN VeChn, const ZU_VENC_H264IdrPicIdCfg_t *pstCfg);
ZU_S32 ZU_VENC_GetH264IdrPicId(ZU_VENC_CHN VeChn, ZU_VENC_H264IdrPicIdCfg_t *pstCfg);

ZU_S32 ZU_VENC_SetRoiCfg(ZU_VENC_CHN VeChn, const ZU_VENC_RoiCfg_t *pstRoiCfg);
/* The region to read is chosen by u32Index, since pstRoiCfg is output here. In the setter the
   index travels inside the record, as u32Index. */
ZU_S32 ZU_VENC_GetRoiCfg(ZU_VENC_CHN VeChn, ZU_U32 u32Index, ZU_VENC_RoiCfg_t *pstRoiCfg);
ZU_S32 ZU_VENC_SetRoiBgFrameRate(ZU_VENC_CHN VeChn, const ZU_VENC_RoiBgFrameRate_t *pstRate);
ZU_S32 ZU_VENC_GetRoiBgFrameRate(ZU_VENC_CHN VeChn, ZU_VENC_RoiBgFrameRate_t *pstRate);

ZU_S32 ZU_VENC_SetH264SliceSplit(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264SliceSplit_t *pstParam);
ZU_S32 ZU_VENC_GetH264SliceSplit(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264SliceSplit_t *pstParam);
ZU_S32 ZU_VENC_SetH264InterPred(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264InterPred_t *pstParam);
ZU_S32 ZU_VENC_GetH264InterPred(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264InterPred_t *pstParam);
ZU_S32 ZU_VENC_SetH264IntraPred(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264IntraPred_t *pstParam);
ZU_S32 ZU_VENC_GetH264IntraPred(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264IntraPred_t *pstParam);
/* Only transform mode 0 is accepted for intra and inter blocks. */
ZU_S32 ZU_VENC_SetH264Trans(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264Trans_t *pstParam);
ZU_S32 ZU_VENC_GetH264Trans(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264Trans_t *pstParam);
/* Exists for H.264 only: that standard has two entropy coders to choose from, while H.265 has just
   CABAC. */
ZU_S32 ZU_VENC_SetH264Entropy(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264Entropy_t *pstParam);
ZU_S32 ZU_VENC_GetH264Entropy(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264Entropy_t *pstParam);
ZU_S32 ZU_VENC_SetH264Dblk(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264Dblk_t *pstParam);
ZU_S32 ZU_VENC_GetH264Dblk(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264Dblk_t *pstParam);
ZU_S32 ZU_VENC_SetH264Vui(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264Vui_t *pstParam);
ZU_S32 ZU_VENC_GetH264Vui(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264Vui_t *pstParam);

/* The H.265 calls mirror the H.264 ones but take types of their own. Some of these have the same
   layout as their H.264 counterpart and some, such as the VUI records, do not, so do not cast
   between them. */
ZU_S32 ZU_VENC_SetH265SliceSplit(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265SliceSplit_t *pstParam);
ZU_S32 ZU_VENC_GetH265SliceSplit(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265SliceSplit_t *pstParam);
ZU_S32 ZU_VENC_SetH265InterPred(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265InterPred_t *pstParam);
ZU_S32 ZU_VENC_GetH265InterPred(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265InterPred_t *pstParam);
ZU_S32 ZU_VENC_SetH265IntraPred(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265IntraPred_t *pstParam);
ZU_S32 ZU_VENC_GetH265IntraPred(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265IntraPred_t *pstParam);
/* Only transform mode 0 is accepted for intra and inter blocks. */
ZU_S32 ZU_VENC_SetH265Trans(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265Trans_t *pstParam);
ZU_S32 ZU_VENC_GetH265Trans(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265Trans_t *pstParam);
ZU_S32 ZU_VENC_SetH265Dblk(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265Dblk_t *pstParam);
ZU_S32 ZU_VENC_GetH265Dblk(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265Dblk_t *pstParam);
ZU_S32 ZU_VENC_SetH265Vui(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265Vui_t *pstParam);
ZU_S32 ZU_VENC_GetH265Vui(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265Vui_t *pstParam);

ZU_S32 ZU_VENC_SetJpegParam(ZU_VENC_CHN VeChn, const ZU_VENC_ParamJpeg_t *pstParam);
ZU_S32 ZU_VENC_GetJpegParam(ZU_VENC_CHN VeChn, ZU_VENC_ParamJpeg_t *pstParam);
/* ZU_VENC_RcParam_t has no mode field. Fill the union member that fits the eRcMode the channel was
   given in its attributes. */
ZU_S32 ZU_VENC_SetRcParam(ZU_VENC_CHN VeChn, const ZU_VENC_RcParam_t *pstParam);
ZU_S32 ZU_VENC_GetRcParam(ZU_VENC_CHN VeChn, ZU_VENC_RcParam_t *pstParam);
ZU_S32 ZU_VENC_SetRefParam(ZU_VENC_CHN VeChn, const ZU_VENC_ParamRef_t *pstParam);
ZU_S32 ZU_VENC_GetRefParam(ZU_VENC_CHN VeChn, ZU_VENC_ParamRef_t *pstParam);
ZU_S32 ZU_VENC_SetCrop(ZU_VENC_CHN VeChn, const ZU_VENC_CropCfg_t *pstCropCfg);
ZU_S32 ZU_VENC_GetCrop(ZU_VENC_CHN VeChn, ZU_VENC_CropCfg_t *pstCropCfg);
ZU_S32 ZU_VENC_SetFrameLostStrategy(ZU_VENC_CHN VeChn, const ZU_VENC_ParamFrameLost_t *pstParam);
ZU_S32 ZU_VENC_GetFrameLostStrategy(ZU_VENC_CHN VeChn, ZU_VENC_ParamFrameLost_t *pstParam);
ZU_S32 ZU_VENC_SetSuperFrameCfg(ZU_VENC_CHN VeChn, const ZU_VENC_SuperFrameCfg_t *pstCfg);
ZU_S32 ZU_VENC_GetSuperFrameCfg(ZU_VENC_CHN VeChn, ZU_VENC_SuperFrameCfg_t *pstCfg);
/* The enum is passed by pointer, unlike the plain values of ZU_VENC_EnableIdr or
   ZU_VENC_SetMaxStreamCnt, so a constant needs a variable to hold it. */
ZU_S32 ZU_VENC_SetRcPriority(ZU_VENC_CHN VeChn, const ZU_VENC_RcPriority_e *peRcPriority);
ZU_S32 ZU_VENC_GetRcPriority(ZU_VENC_CHN VeChn, ZU_VENC_RcPriority_e *peRcPriority);

#ifdef __cplusplus
}
#endif

#endif /* ZU_VENC_H */
