/* Ferrovex: management of HomePlug AV powerline adapters.
 *
 * Plain C-linkage exports over fixed binary records. Every record is packed and its byte
 * offsets are part of the interface: callers allocate and own them, the library clears and
 * fills them before it returns and keeps no pointer to them. Exports return 1 on success,
 * 0 for a failed exchange or a device that did not confirm, -1 when no local device (of the
 * family concerned) was found. */
#ifndef FERROVEX_H
#define FERROVEX_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define FERROVEX_API __declspec(dllexport)
#else
#define FERROVEX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* One Qualcomm-family adapter. */
typedef struct DeviceInfo {
    uint8_t mac[6];          /* 0 */
    char devPassword[19];    /* 6: XXXX-XXXX-XXXX-XXXX, no terminator */
    uint8_t dak[16];         /* 25: device access key, written by callers only */
    uint8_t reserved[40];    /* 41 */
    char devName[24];        /* 81: display name, written by callers only */
    char fwVersion[128];     /* 105: firmware version text as the device reports it */
    uint32_t deviceId;       /* 233: little-endian */
    char chipClass[21];      /* 237: zero-terminated, at most 7 characters */
    uint8_t selected;        /* 258 */
    uint8_t answered;        /* 259: answered its own version request */
    uint16_t txRate;         /* 260: Mbit/s towards the device */
    uint16_t rxRate;         /* 262: Mbit/s from the device */
} DeviceInfo;

#define FERROVEX_MAX_STATIONS 32

typedef struct DeviceList {
    uint8_t count;
    DeviceInfo devices[FERROVEX_MAX_STATIONS];
} DeviceList;

/* Result of a Broadcom-family discovery. */
typedef struct BrcmDevInfo {
    uint8_t mac[6];             /* 0: source address of the discovery confirm */
    uint8_t payload0;           /* 6: confirm payload byte 0 */
    uint8_t role;               /* 7: 0, 1 or 4 for the local device, 2 for a remote one */
    uint8_t payload2;           /* 8 */
    char versionText[64];       /* 9: confirm payload bytes 3-66 */
    uint8_t passwordLength;     /* 73 */
    char password[64];          /* 74: device password, zero-terminated */
} BrcmDevInfo;

/* One Broadcom-family station. Rates are 12-bit values in units of 16/21 Mbit/s,
 * stored high byte first. */
typedef struct BrcmStation {
    uint8_t mac[6];             /* 0 */
    uint32_t passwordLength;    /* 6 */
    char password[64];          /* 10 */
    uint8_t txRate[2];          /* 74 */
    uint8_t rxRate[2];          /* 76 */
    char devName[24];           /* 78: display name, written by callers only */
    uint8_t reserved[6];        /* 102 */
    uint8_t flag;               /* 108: 1 for a listed station */
    uint32_t chipId;            /* 109: bytes 1-4 of the station's BrcmStaInfo */
} BrcmStation;

#define FERROVEX_MAX_BRCM_STATIONS 8

typedef struct BrcmStationList {
    uint8_t count;
    BrcmStation stations[FERROVEX_MAX_BRCM_STATIONS];
} BrcmStationList;

/* Station information of a Broadcom-family device. 32-bit fields are in host order. */
typedef struct BrcmStaInfoEntry {
    uint8_t tag;
    uint32_t value;
} BrcmStaInfoEntry;

#define FERROVEX_MAX_STAINFO_ENTRIES 32

typedef struct BrcmStaInfo {
    uint8_t payload0;                                      /* 0 */
    uint32_t chipId;                                       /* 1: chip key = byte 3 * 256 + byte 4 */
    uint32_t values[5];                                    /* 5 */
    uint8_t entryCount;                                    /* 25 */
    BrcmStaInfoEntry entries[FERROVEX_MAX_STAINFO_ENTRIES]; /* 26 */
    uint32_t value186;                                     /* 186 */
    uint8_t textLength;                                    /* 190 */
    char text[255];                                        /* 191 */
    uint32_t fwVersion;                                    /* 446: bytes 447-449 print as a.b.c */
    uint32_t value450;                                     /* 450 */
    uint32_t value454;                                     /* 454 */
    uint8_t byte458;                                       /* 458 */
    uint8_t byte459;                                       /* 459 */
} BrcmStaInfo;

/* The whole network of the local device, both families. */
typedef struct NetworkStatus {
    uint8_t localType;             /* 0: Qualcomm: low byte of deviceId; Broadcom: chip code */
    uint8_t localMac[6];           /* 1 */
    uint32_t localPasswordLength;  /* 7 */
    char localPassword[64];        /* 11 */
    uint8_t brcmCount;             /* 75 */
    BrcmStation brcmStations[FERROVEX_MAX_BRCM_STATIONS]; /* 76 */
    uint8_t qcaCount;              /* 980 */
    DeviceInfo qcaStations[FERROVEX_MAX_STATIONS];        /* 981 */
} NetworkStatus;

/* Broadcom family: a parameter write. */
typedef struct BrcmParam {
    uint8_t unused;             /* 0 */
    uint16_t id;                /* 1: host order, sent low byte first */
    uint8_t count;              /* 3: value count */
    uint16_t size;              /* 4: size of one value, host order, sent low byte first */
    uint8_t values[1494];       /* 6: count * size bytes, sent as they stand */
} BrcmParam;

/* Broadcom family: quality of service as the classifier table carries it. CAPs are 0-3. */
typedef struct BrcmQos {
    uint32_t tosFlag;           /* 0: 1 = the table maps TOS precedences */
    uint8_t tosCap[8];          /* 4: CAP of TOS precedence 0-7 */
    uint32_t vlanFlag;          /* 12: 1 = the table maps VLAN priorities */
    uint8_t vlanCap[8];         /* 16: CAP of VLAN priority 0-7 */
} BrcmQos;

/* Qualcomm-family quality of service. CAPs are 0-3; a CAP or base priority above 3 (the
 * desktop program sends -1 for a list without a selection) and a switch other than 0 or 1
 * are unset: a save leaves the block's value of that field as it was. */
typedef struct QosData {
    uint8_t basePriority[4];    /* 0: the desktop program writes 1, 1, 3, 2 */
    uint8_t vlanEnable;         /* 4: 1 = the VLAN user priority decides the CAP */
    uint8_t tosEnable;          /* 5: 1 = the TOS precedence decides the CAP */
    uint8_t vlanCap[8];         /* 6: CAP of VLAN user priority 0-7 */
    uint8_t tosCap[8];          /* 14: CAP of TOS precedence 0-7 */
} QosData;

/* What one device did in the latest export called on this thread (see GetLastOutcomes). */
typedef struct DeviceOutcome {
    uint8_t mac[6];             /* 0: the device; the address asked when none answered */
    uint8_t kind;               /* 6: FERROVEX_OUTCOME_* */
    uint8_t status;             /* 7: the device's own status byte when it refused, else 0 */
    uint16_t mmtype;            /* 8: host order: the request of the deciding exchange */
    uint8_t local;              /* 10: 1 for the local device */
    uint8_t reserved;           /* 11 */
} DeviceOutcome;

/* The link map: the local device and the stations of its network, and the PHY rate from
 * every device to every other as the sending device reports it. */
#define FERROVEX_MAP_MAX_DEVICES 33 /* the local device and up to 32 stations */
#define FERROVEX_RATE_UNKNOWN 0xFFFF /* the sender did not answer, or cannot tell */
#define FERROVEX_FAMILY_UNKNOWN 0
#define FERROVEX_FAMILY_QCA 1
#define FERROVEX_FAMILY_BRCM 2

typedef struct LinkMapDevice {
    uint8_t mac[6];      /* 0 */
    uint8_t family;      /* 6: FERROVEX_FAMILY_*; unknown when the device answered no probe */
    uint8_t answered;    /* 7: 1 when the device reported its own view of its links */
    uint8_t local;       /* 8: 1 for the local device, always entry 0 */
    uint8_t reserved[3]; /* 9 */
} LinkMapDevice;

typedef struct LinkMap {
    uint8_t count;                                   /* 0: valid entries of devices */
    uint8_t reserved[3];                             /* 1 */
    LinkMapDevice devices[FERROVEX_MAP_MAX_DEVICES]; /* 4: 12 bytes each */
    /* 400: rates[i][j] = Mbit/s from device i to device j, 16-bit little-endian;
     * FERROVEX_RATE_UNKNOWN where not known, and on the diagonal. */
    uint16_t rates[FERROVEX_MAP_MAX_DEVICES][FERROVEX_MAP_MAX_DEVICES];
} LinkMap;

#pragma pack(pop)

/* Size of the parameter buffer of BrcmGetParam: the whole confirm payload. */
#define FERROVEX_BRCM_PARAM_BUFFER 1496

/* Call lock: bracket a sequence of calls so that the adapter found first is reused. */
FERROVEX_API int HandleLock(void);
FERROVEX_API int HandleRelease(void);

/* Qualcomm-family local and remote devices. */
FERROVEX_API int GetLocalDevInfo(DeviceInfo* out);
FERROVEX_API unsigned char CheckTestS(DeviceInfo* device);
FERROVEX_API unsigned char GetPLCType(void);
FERROVEX_API int GetRmtDevInfo(DeviceList* out);
FERROVEX_API int GetRmtDevDescription(DeviceList* list);
FERROVEX_API int AllNetworkStatus(NetworkStatus* out);

/* Qualcomm-family network name, adding devices by password and factory resets. */
FERROVEX_API int SetLocalDevNetworkName(const char* name);
FERROVEX_API int SetLocalAllDevNetworkName(const char* name);
FERROVEX_API int CheckNwkName(const char* name);
FERROVEX_API int MatchNwkName(const char* name, DeviceInfo* local, char* hfidOut64);
FERROVEX_API int SetHfidExceptLocal(const char* name, DeviceList* list);
FERROVEX_API int AddRmtDev(const char* name, const char* password);
FERROVEX_API int MatchAddDevDak(const char* password, DeviceInfo* out);
FERROVEX_API int GetNewAddDevMac(const char* password, unsigned char* macOut);
FERROVEX_API int CheckAddDevKey(DeviceList* list);
FERROVEX_API int CheckRmtDevKey(DeviceList* list);
FERROVEX_API int AlterRmtDevNameAndPwd(const char* password, DeviceInfo* target);
FERROVEX_API int ResetLocalDev(void);
FERROVEX_API int ResetDevDefault(DeviceList* list);
FERROVEX_API int ResetExceptLocal(DeviceList* list);

/* Qualcomm-family parameter block. Block buffers are FERROVEX_PIB_BUFFER bytes. A read
 * succeeds only when the whole block of the device's generation arrived. */
#define FERROVEX_PIB_BUFFER 65536
FERROVEX_API int GetLocalPIB(unsigned char* buffer);
FERROVEX_API int GetLocalPIBFromMac(unsigned char* buffer, const unsigned char* target,
                                    unsigned int deviceId);
FERROVEX_API int WriteLocalPIB(unsigned char* block, int length, int pibOnly);

/* Standby, product query and the network key in the parameter block. */
FERROVEX_API int GetStandbyMode(unsigned short* out);
FERROVEX_API int SetLocalStandbyMod(unsigned char mode);
FERROVEX_API int GetLocalProduct(void);
FERROVEX_API int setNwkFormPIB(const char* name, DeviceInfo* target);

/* Qualcomm-family quality of service, read from and written into the local device's block.
 * The block handed to SetQosDataFromPIB must be a whole block of the local device as
 * GetQosDataAndPIB left it; SetQosDataFromPara writes only when the record names the local
 * device. */
FERROVEX_API int GetQosData(QosData* out);
FERROVEX_API int GetQosDataAndPIB(QosData* out, unsigned char* pib, int pibSize);
FERROVEX_API int SetQosData(const QosData* qos);
FERROVEX_API int SetQosDataFromPIB(const QosData* qos, unsigned char* pib);
FERROVEX_API int SetQosDataFromPara(const QosData* qos, DeviceInfo device);

/* Qualcomm-family firmware upgrade of the local device: a new parameter block (at most
 * FERROVEX_PIB_BUFFER bytes, of the device's own generation) and firmware (at most
 * FERROVEX_NVM_MAX bytes). The device keeps its own MAC and DAK; the caller's buffers are
 * not changed. */
#define FERROVEX_NVM_MAX 1048576
FERROVEX_API int UpGradeLocalDev(const unsigned char* pib, int pibLength,
                                 const unsigned char* firmware, int firmwareLength, int pibOnly);

/* Broadcom family. */
FERROVEX_API int BrcmDiscovery(BrcmDevInfo* out, unsigned char mode, const unsigned char* mac);
FERROVEX_API int BrcmGetParam(unsigned char* buffer, unsigned short id);
FERROVEX_API int BrcmNetworkStatus(BrcmStationList* out, unsigned char* query);
FERROVEX_API int BrcmGetStaInfo(const unsigned char* mac, BrcmStaInfo* out);

/* Broadcom family: settings, network name, resets, quality of service, upgrade, add device. */
FERROVEX_API int BrcmSetParam(const BrcmParam* param);
FERROVEX_API int BrcmGetAvlnHfid(char* name);
FERROVEX_API int BrcmSetAvlnHfid(const char* name);
FERROVEX_API int BrcmSetAllAvlnHfid(const char* name, BrcmStationList* list);
FERROVEX_API int BrcmLocalReset(void);
FERROVEX_API int BrcmAllReset(BrcmStationList* list);
FERROVEX_API int BrcmRestart(void);
FERROVEX_API int BrcmGetQos(BrcmQos* out);
FERROVEX_API int BrcmSetQos(const BrcmQos* qos);
FERROVEX_API int BrcmUpgrade(const char* archivePath);
FERROVEX_API int BrcmAddRmtDev(const char* name, const char* password);
FERROVEX_API int BrcmMatchAddDevDak(const char* password, unsigned char* macOut);

/* Outcomes of a device's exchanges. A device's entry holds the first exchange that did not
 * confirm, or its last confirmed one. */
#define FERROVEX_OUTCOME_CONFIRMED 0     /* the device confirmed */
#define FERROVEX_OUTCOME_REFUSED 1       /* it answered with a failure status (status) */
#define FERROVEX_OUTCOME_SILENT 2        /* no confirm arrived at all */
#define FERROVEX_OUTCOME_LATE 3          /* the confirm arrived only after the time-out */
#define FERROVEX_OUTCOME_ADAPTER_LOST 4  /* the host adapter failed to send or receive */
#define FERROVEX_OUTCOME_TWO_ANSWERED 5  /* two devices answered as the local device */
#define FERROVEX_OUTCOME_BUSY 6          /* another program held the adapter: nothing sent */
#define FERROVEX_OUTCOME_BAD_INPUT 7     /* the input was refused before anything was sent */
#define FERROVEX_OUTCOME_NO_DEVICE 8     /* no local device answered (or no adapter) */
#define FERROVEX_OUTCOME_DAMAGED 9       /* what it handed over failed its own checksum */
#define FERROVEX_OUTCOME_UNVERIFIED 10   /* it confirmed a commit, but was not seen holding it */
#define FERROVEX_OUTCOME_NO_FIELD 11     /* its parameter block does not reach the setting */

/* The outcome of every device the latest export called on this thread addressed, in the
 * order first addressed: copies at most capacity entries and returns how many there are.
 * Every other export clears this record when it starts; one refused because another program
 * held the adapter leaves a single BUSY entry, one that refused its input a BAD_INPUT entry.
 * A device's kind is LATE when its confirm came after the exchange had been given up, seen
 * either while the deciding exchange listened on or while a later exchange of the same call
 * waited: the device may well have done what was asked, so look at it before reporting. */
FERROVEX_API int GetLastOutcomes(DeviceOutcome* out, int capacity);

/* GetPLCType for a caller that will not wait out the probe's window: the first local answer of
 * either family decides, after a short moment in which a second local answer from another
 * address makes the result 0 (a TWO_ANSWERED outcome). The same search, held adapter and
 * remembered family as GetPLCType, which later calls in the bracket reuse. */
FERROVEX_API unsigned char GetPLCTypeFirstAnswer(void);

/* The number of stations the local device reported in the latest Qualcomm-family network
 * listing of the latest export called on this thread, also those beyond the 32 a record holds;
 * -1 when that call listed none. */
FERROVEX_API int GetLastStationCount(void);

/* After an upgrade or a restart: waits up to maxMs for the local device to answer again.
 * 1 when it answered, 0 when it stayed silent, -1 when no adapter could be used. */
FERROVEX_API int WaitLocalDevBack(int maxMs);

/* The rate between every pair of devices of the local device's network, both families, in
 * one call: the local device's view and each station's own. 1 when the local device listed
 * its network (stations that did not answer have unknown rows), 0 when it did not answer its
 * network query, -1 when no local device was found. The record is cleared first. */
FERROVEX_API int GetLinkMap(LinkMap* out);

#ifdef __cplusplus
} /* extern "C" */

#define FERROVEX_FIELD(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "." #field " offset")
static_assert(sizeof(DeviceInfo) == 264);
FERROVEX_FIELD(DeviceInfo, devPassword, 6);
FERROVEX_FIELD(DeviceInfo, dak, 25);
FERROVEX_FIELD(DeviceInfo, reserved, 41);
FERROVEX_FIELD(DeviceInfo, devName, 81);
FERROVEX_FIELD(DeviceInfo, fwVersion, 105);
FERROVEX_FIELD(DeviceInfo, deviceId, 233);
FERROVEX_FIELD(DeviceInfo, chipClass, 237);
FERROVEX_FIELD(DeviceInfo, selected, 258);
FERROVEX_FIELD(DeviceInfo, answered, 259);
FERROVEX_FIELD(DeviceInfo, txRate, 260);
FERROVEX_FIELD(DeviceInfo, rxRate, 262);
static_assert(sizeof(DeviceList) == 8449);
FERROVEX_FIELD(DeviceList, devices, 1);
static_assert(sizeof(BrcmDevInfo) == 138);
FERROVEX_FIELD(BrcmDevInfo, payload0, 6);
FERROVEX_FIELD(BrcmDevInfo, role, 7);
FERROVEX_FIELD(BrcmDevInfo, versionText, 9);
FERROVEX_FIELD(BrcmDevInfo, passwordLength, 73);
FERROVEX_FIELD(BrcmDevInfo, password, 74);
static_assert(sizeof(BrcmStation) == 113);
FERROVEX_FIELD(BrcmStation, passwordLength, 6);
FERROVEX_FIELD(BrcmStation, password, 10);
FERROVEX_FIELD(BrcmStation, txRate, 74);
FERROVEX_FIELD(BrcmStation, rxRate, 76);
FERROVEX_FIELD(BrcmStation, devName, 78);
FERROVEX_FIELD(BrcmStation, flag, 108);
FERROVEX_FIELD(BrcmStation, chipId, 109);
static_assert(sizeof(BrcmStationList) == 905);
FERROVEX_FIELD(BrcmStationList, stations, 1);
static_assert(sizeof(BrcmStaInfo) == 460);
FERROVEX_FIELD(BrcmStaInfo, chipId, 1);
FERROVEX_FIELD(BrcmStaInfo, values, 5);
FERROVEX_FIELD(BrcmStaInfo, entryCount, 25);
FERROVEX_FIELD(BrcmStaInfo, entries, 26);
FERROVEX_FIELD(BrcmStaInfo, value186, 186);
FERROVEX_FIELD(BrcmStaInfo, textLength, 190);
FERROVEX_FIELD(BrcmStaInfo, text, 191);
FERROVEX_FIELD(BrcmStaInfo, fwVersion, 446);
FERROVEX_FIELD(BrcmStaInfo, value450, 450);
FERROVEX_FIELD(BrcmStaInfo, value454, 454);
FERROVEX_FIELD(BrcmStaInfo, byte458, 458);
FERROVEX_FIELD(BrcmStaInfo, byte459, 459);
static_assert(sizeof(NetworkStatus) == 9429);
FERROVEX_FIELD(NetworkStatus, localMac, 1);
FERROVEX_FIELD(NetworkStatus, localPasswordLength, 7);
FERROVEX_FIELD(NetworkStatus, localPassword, 11);
FERROVEX_FIELD(NetworkStatus, brcmCount, 75);
FERROVEX_FIELD(NetworkStatus, brcmStations, 76);
FERROVEX_FIELD(NetworkStatus, qcaCount, 980);
FERROVEX_FIELD(NetworkStatus, qcaStations, 981);
static_assert(sizeof(BrcmParam) == 1500);
FERROVEX_FIELD(BrcmParam, id, 1);
FERROVEX_FIELD(BrcmParam, count, 3);
FERROVEX_FIELD(BrcmParam, size, 4);
FERROVEX_FIELD(BrcmParam, values, 6);
static_assert(sizeof(BrcmQos) == 24);
FERROVEX_FIELD(BrcmQos, tosCap, 4);
FERROVEX_FIELD(BrcmQos, vlanFlag, 12);
FERROVEX_FIELD(BrcmQos, vlanCap, 16);
static_assert(sizeof(QosData) == 22);
FERROVEX_FIELD(QosData, vlanEnable, 4);
FERROVEX_FIELD(QosData, tosEnable, 5);
FERROVEX_FIELD(QosData, vlanCap, 6);
FERROVEX_FIELD(QosData, tosCap, 14);
static_assert(sizeof(DeviceOutcome) == 12);
FERROVEX_FIELD(DeviceOutcome, kind, 6);
FERROVEX_FIELD(DeviceOutcome, status, 7);
FERROVEX_FIELD(DeviceOutcome, mmtype, 8);
FERROVEX_FIELD(DeviceOutcome, local, 10);
static_assert(sizeof(LinkMapDevice) == 12);
FERROVEX_FIELD(LinkMapDevice, family, 6);
FERROVEX_FIELD(LinkMapDevice, answered, 7);
FERROVEX_FIELD(LinkMapDevice, local, 8);
static_assert(sizeof(LinkMap) == 2578);
FERROVEX_FIELD(LinkMap, devices, 4);
FERROVEX_FIELD(LinkMap, rates, 400);
#undef FERROVEX_FIELD
#endif /* __cplusplus */

#endif /* FERROVEX_H */
