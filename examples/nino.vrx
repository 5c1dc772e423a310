# Niño: voz infantil, muy aguda, formantes altos y habla rapida.
# VOREX - archivo de voz (.vrx)
# Formato:  nombre = valor     (# comenta, coma o punto decimal)
# Uso:      ./vorex -c voz.vrx "texto" salida.wav
# Los argumentos velocidad/f0 de la linea de comandos pisan estos valores.
# Dentro de un .tonsel se puede poner lo mismo como comentario:  #! voz_volumen = 1.4   (Orquil lo ignora)
# Esta voz no trae valores de canciones (base, voz_motor, vibrato...): los de un .vrx pisan
# las directivas #! de la cancion, que asi conserva su tempo y su voz cantada.
# Timbre por canal (voz VOREX): en un .vrx  agente.formantes = 0.85  (o como directiva  #! agente.formantes = 0.85  en la cancion; el .vrx manda)
#   menor = voz mas grave/grande; mayor = mas aguda/chica

pitch                    = 290      # tono base en Hz (hombre ~100-120, mujer ~190-220)
velocidad                = 1.2      # velocidad del habla (1.0 normal)
volumen                  = 0.85     # volumen de salida 0..1
formantes                = 1.32     # escala de formantes (1.0 neutral, mayor = mas agudo/chico)
declinacion              = 0.14     # cuanto baja el tono a lo largo de la frase (0..0.3)
acento_tono              = 1.2      # subida de tono en la silaba acentuada
atona_tono               = 0.97     # tono relativo de silabas sin acento
pregunta_subida          = 0.3      # subida de tono al final de una pregunta
final_bajada             = 0.05     # bajada de tono al final de una afirmacion
jitter                   = 0.008    # variacion aleatoria del tono (voz menos robotica)
acento_duracion          = 1.5      # alargamiento de la vocal acentuada
vocal_duracion           = 1        # multiplicador de duracion de vocales
consonante_duracion      = 1        # multiplicador de duracion de consonantes
semiconsonante_duracion  = 1        # duracion de i/u semiconsonantes (ie, ua...)
semiconsonante_volumen   = 0.8      # volumen de semiconsonantes
transicion               = 0.02     # segundos de transicion entre sonidos
pausa_coma               = 0.22     # segundos de pausa en coma
pausa_punto              = 0.4      # segundos de pausa en punto
cola                     = 0.1      # segundos de silencio al final
inicio                   = 0        # segundos de silencio al inicio
rafaga                   = 0.6      # fuerza de la rafaga de p t k b d g
aspiracion               = 1        # aspiracion despues de p t k
vot                      = 1        # duracion de la aspiracion (VOT)
cierre                   = 1        # duracion del cierre de oclusivas
friccion                 = 1        # volumen de s f j (fricativas)
respiracion              = 0.0008   # soplo durante las vocales
pendiente                = 0.85     # filtro pasa-bajos de la voz (1.0 = sin filtro, menor = mas oscuro)
nasal_vocal              = 0.7      # nasalizacion de vocales junto a m/n
nasal_volumen            = 0.75     # volumen de m n ni
nasal_f1                 = 250      # primer formante de las nasales (Hz)
nasal_ancho              = 160      # ancho de banda de F1 nasal
nasal_b2                 = 150      # ancho de banda de F2 nasal
nasal_b3                 = 200      # ancho de banda de F3 nasal
nasal_cero               = 1        # cuanto actua el antiresonador nasal 0..1
nasal_cero_ganancia      = 0.8      # ganancia del antiresonador nasal
nasal_f2                 = 1        # escala del F2 de las nasales
lateral_f1               = 1        # escala del F1 de la l
lateral_f2               = 1        # escala del F2 de la l
lateral_volumen          = 0.75     # volumen de la l
lateral_ancho            = 80       # ancho de banda de F1 en la l
aprox_volumen            = 0.6      # volumen de b d g suaves entre vocales
tap_volumen              = 0.15     # volumen durante la r simple (0 = cierre total)
tap_duracion             = 1        # duracion de la r simple
trino_duracion           = 1        # duracion de la rr
trino_golpes             = 3        # numero de golpes de la rr
trino_profundidad        = 0.12     # volumen entre golpes de la rr (0 = corte total)
muestreo                 = 0        # frecuencia de muestreo en Hz (0 = automatico: 22050 habla, 44100 canciones)
palatalizacion           = 1        # IPA: consonante suave (ʲ) antes de vocal suma un deslizamiento j (ruso: бю, ня...)
ruso_y                   = 1        # IPA ruso: la ы (espeak la escribe y) se canta como vocal central, no como i
h_volumen                = 2        # volumen de la h aspirada (ingles, etc.)

# Formantes por fonema (F1 F2 F3 [duracion en s]); quita el # para cambiar uno:
# fonema.a = 840 1410 2550 0.105
# fonema.e = 504 1900 2540 0.100
# fonema.i = 290 2270 2840 0.095
# fonema.o = 552 870 2660 0.105
# fonema.u = 330 830 2350 0.095
# fonema.j = 290 2270 2840 0.050
# fonema.w = 330 830 2350 0.050
# fonema.m = 250 1100 2200 0.075
# fonema.n = 250 1500 2500 0.070
# fonema.N = 250 2100 2800 0.085
# fonema.l = 360 1150 2750 0.070
# fonema.I = 390 1990 2550 0.080
# fonema.E = 530 1840 2480 0.095
# fonema.A = 660 1720 2410 0.115
# fonema.P = 730 1090 2440 0.125
# fonema.Q = 590 880 2540 0.105
# fonema.O = 570 840 2410 0.115
# fonema.U = 440 1020 2240 0.085
# fonema.V = 640 1190 2390 0.100
# fonema.@ = 500 1500 2500 0.070
# fonema.3 = 490 1350 1690 0.120
# fonema.1 = 330 1550 2350 0.090
# fonema.M = 250 1900 2500 0.085
# fonema.L = 350 1300 1650 0.075
