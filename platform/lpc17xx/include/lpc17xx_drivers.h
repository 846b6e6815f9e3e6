// The NXP LPC17xx driver library calls that the programs use (pin select,
// UART, ADC), with the library's names, structures and constant values.
#ifndef LPC17XX_DRIVERS_H
#define LPC17XX_DRIVERS_H

#include "LPC17xx.h"

extern "C" {

typedef enum { RESET = 0, SET = 1 } FlagStatus;
typedef enum { DISABLE = 0, ENABLE = 1 } FunctionalState;

// ---- pin select ----
typedef struct {
    uint8_t Portnum;
    uint8_t Pinnum;
    uint8_t Funcnum;
    uint8_t Pinmode;    // 0 pull-up, 1 repeater, 2 none, 3 pull-down
    uint8_t OpenDrain;  // 0 normal, 1 open drain
} PINSEL_CFG_Type;
void PINSEL_ConfigPin(PINSEL_CFG_Type* cfg);

// ---- UART ----
typedef enum { UART_PARITY_NONE = 0, UART_PARITY_ODD, UART_PARITY_EVEN, UART_PARITY_SP_1, UART_PARITY_SP_0 } UART_PARITY_Type;
typedef enum { UART_DATABIT_5 = 0, UART_DATABIT_6, UART_DATABIT_7, UART_DATABIT_8 } UART_DATABIT_Type;
typedef enum { UART_STOPBIT_1 = 0, UART_STOPBIT_2 } UART_STOPBIT_Type;
typedef struct {
    uint32_t Baud_rate;
    UART_PARITY_Type Parity;
    UART_DATABIT_Type Databits;
    UART_STOPBIT_Type Stopbits;
} UART_CFG_Type;
#define UART_LSR_RDR 0x01u
#define UART_LSR_THRE 0x20u
#define UART_LSR_TEMT 0x40u
void UART_ConfigStructInit(UART_CFG_Type* cfg);  // 9600 baud, 8 data bits, no parity, 1 stop bit
void UART_Init(LPC_UART_TypeDef* uart, UART_CFG_Type* cfg);
void UART_TxCmd(LPC_UART_TypeDef* uart, FunctionalState state);
void UART_SendByte(LPC_UART_TypeDef* uart, uint8_t data);
uint8_t UART_ReceiveByte(LPC_UART_TypeDef* uart);

// ---- ADC ----
typedef enum { ADC_ADINTEN0 = 0, ADC_ADINTEN1, ADC_ADINTEN2, ADC_ADINTEN3, ADC_ADINTEN4, ADC_ADINTEN5, ADC_ADINTEN6,
               ADC_ADINTEN7, ADC_ADGINTEN } ADC_TYPE_INT_OPT;
#define ADC_CHANNEL_5 5
#define ADC_START_CONTINUOUS 0
#define ADC_START_NOW 1
#define ADC_DATA_BURST 0
#define ADC_DATA_DONE 1
void ADC_Init(LPC_ADC_TypeDef* adc, uint32_t rate);
void ADC_IntConfig(LPC_ADC_TypeDef* adc, ADC_TYPE_INT_OPT intType, FunctionalState state);
void ADC_ChannelCmd(LPC_ADC_TypeDef* adc, uint8_t channel, FunctionalState state);
void ADC_StartCmd(LPC_ADC_TypeDef* adc, uint8_t startMode);
FlagStatus ADC_ChannelGetStatus(LPC_ADC_TypeDef* adc, uint8_t channel, uint32_t statusType);
uint16_t ADC_ChannelGetData(LPC_ADC_TypeDef* adc, uint8_t channel);

} // extern "C"

#endif
