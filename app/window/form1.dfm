object Form1: TForm1
  Left = 182
  Top = 106
  Width = 1095
  Height = 818
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  OnDropFile = FormDropFile
  AccessibleName = 'Prism'
  AccessibleDescription = 'Splits a picture into its red, green and blue channels and draws their histograms'
  object Image1: TImage
    Left = 0
    Top = 0
    Width = 193
    Height = 209
    Stretch = True
    Hint = 'Source: the picture as loaded, shown stretched into the pane'
    ShowHint = True
    Readout = PixelLevels
    TabOrder = 6
    AccessibleName = 'Source picture'
    AccessibleDescription = 'The picture as loaded, stretched into the pane; with the focus, the arrow keys read its pixel levels'
  end
  object Image2: TImage
    Left = 0
    Top = 216
    Width = 193
    Height = 209
    Stretch = True
    Hint = 'Working image: the source stretched to 193 x 209'
    ShowHint = True
    Readout = PixelLevels
    TabOrder = 7
    AccessibleName = 'Working image'
    AccessibleDescription = 'The source picture scaled to 193 by 209 pixels; with the focus, the arrow keys read its pixel levels'
  end
  object Image3: TImage
    Left = 0
    Top = 432
    Width = 193
    Height = 209
    Stretch = True
    Hint = 'Output image: the working image, or its negative; Save writes it'
    ShowHint = True
    Readout = PixelLevels
    TabOrder = 8
    AccessibleName = 'Output image'
    AccessibleDescription = 'The working image, or its negative; Save writes this image. With the focus, the arrow keys read its pixel levels'
  end
  object Image4: TImage
    Left = 296
    Top = 0
    Width = 193
    Height = 209
    Stretch = True
    Hint = 'Red channel of the working image, shown in red'
    ShowHint = True
    Readout = PixelLevels
    TabOrder = 9
    AccessibleName = 'Red channel'
    AccessibleDescription = 'The red component of the working image, shown in red; with the focus, the arrow keys read its levels'
  end
  object Image5: TImage
    Left = 296
    Top = 216
    Width = 193
    Height = 209
    Stretch = True
    Hint = 'Green channel of the working image, shown in green'
    ShowHint = True
    Readout = PixelLevels
    TabOrder = 10
    AccessibleName = 'Green channel'
    AccessibleDescription = 'The green component of the working image, shown in green; with the focus, the arrow keys read its levels'
  end
  object Image6: TImage
    Left = 296
    Top = 432
    Width = 193
    Height = 209
    Stretch = True
    Hint = 'Blue channel of the working image, shown in blue'
    ShowHint = True
    Readout = PixelLevels
    TabOrder = 11
    AccessibleName = 'Blue channel'
    AccessibleDescription = 'The blue component of the working image, shown in blue; with the focus, the arrow keys read its levels'
  end
  object Image7: TImage
    Left = 496
    Top = 0
    Width = 256
    Height = 256
    Stretch = True
    Hint = 'Red histogram: pixels of each red level, 0 at the left'
    ShowHint = True
    TabOrder = 12
    AccessibleName = 'Red histogram'
    AccessibleDescription = 'How many pixels of the red channel have each level, level 0 at the left; with the focus, the arrow keys read the counts'
  end
  object Image8: TImage
    Left = 496
    Top = 264
    Width = 256
    Height = 256
    Stretch = True
    Hint = 'Green histogram: pixels of each green level, 0 at the left'
    ShowHint = True
    TabOrder = 13
    AccessibleName = 'Green histogram'
    AccessibleDescription = 'How many pixels of the green channel have each level, level 0 at the left; with the focus, the arrow keys read the counts'
  end
  object Image9: TImage
    Left = 496
    Top = 528
    Width = 256
    Height = 256
    Stretch = True
    Hint = 'Blue histogram: pixels of each blue level, 0 at the left'
    ShowHint = True
    TabOrder = 14
    AccessibleName = 'Blue histogram'
    AccessibleDescription = 'How many pixels of the blue channel have each level, level 0 at the left; with the focus, the arrow keys read the counts'
  end
  object Button1: TButton
    Left = 208
    Top = 56
    Width = 75
    Height = 25
    Caption = 'Load'
    TabOrder = 0
    OnClick = Button1Click
    Hint = 'Load a picture (Ctrl+O); you can also drop a picture file on the window'
    ShowHint = True
    ShortCut = 'Ctrl+O'
    AccessibleName = 'Load'
    AccessibleDescription = 'Loads a picture file and splits it into its red, green and blue channels'
  end
  object Button2: TButton
    Left = 208
    Top = 96
    Width = 75
    Height = 25
    Caption = 'Button2'
    TabOrder = 1
    OnClick = Button2Click
    Hint = 'Turn the output image into its negative'
    ShowHint = True
    AccessibleName = 'Negative'
    AccessibleDescription = 'Turns the output image into its negative'
  end
  object Button3: TButton
    Left = 208
    Top = 136
    Width = 75
    Height = 25
    Caption = 'Button3'
    TabOrder = 2
    OnClick = Button3Click
    Hint = 'Draw the histograms of the red, green and blue channels'
    ShowHint = True
    AccessibleName = 'Histograms'
    AccessibleDescription = 'Draws the histograms of the red, green and blue channels'
  end
  object Button4: TButton
    Left = 208
    Top = 216
    Width = 75
    Height = 25
    Caption = 'Save'
    TabOrder = 3
    OnClick = Button4Click
    Hint = 'Save the output image (Ctrl+S) as a Windows bitmap, under the name chosen plus ".jpg"'
    ShowHint = True
    ShortCut = 'Ctrl+S'
    AccessibleName = 'Save'
    AccessibleDescription = 'Saves the output image as a Windows bitmap, under the name chosen plus .jpg'
  end
  object Edit1: TEdit
    Left = 216
    Top = 24
    Width = 49
    Height = 21
    TabOrder = 4
    Text = '1'
    AccessibleName = 'Number'
    AccessibleDescription = 'A number that no command reads'
  end
  object Button5: TButton
    Left = 208
    Top = 176
    Width = 75
    Height = 25
    Caption = 'Button5'
    TabOrder = 5
    Hint = 'Does nothing'
    ShowHint = True
    AccessibleName = 'Unused button'
    AccessibleDescription = 'A button that does nothing'
  end
  object StatisticsPanel1: TStatisticsPanel
    Left = 760
    Top = 0
    Width = 315
    Height = 740
    TabOrder = 15
    Hint = 'Figures of the whole picture and of the working image; Ctrl+C or the context menu copies them'
    ShowHint = True
    AccessibleName = 'Statistics'
    AccessibleDescription = 'Figures of the whole picture beside those of the working image, with a histogram of each channel of the whole picture; Ctrl+C copies them'
    SourcePane = Image1
    WorkingPane = Image2
    HistogramPane = Image7
  end
  object OpenPictureDialog1: TOpenPictureDialog
  end
  object SavePictureDialog1: TSavePictureDialog
  end
end
