// The import dialog's two source lists: prepared screenshots (chosen, dropped or pasted) and
// chosen folders. Additions run one at a time in call order; a reset drops additions in flight.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { pickFolders as pickFoldersFromHost } from '../../bridge';
import { MAX_BATCH_BYTES, MAX_IMAGES, prepareRecognitionImages, RecognitionImageError, type RecognitionImageErrorCode } from './images';
import type { ImportTab } from './model';

export interface ImageEntry {
  id: number;
  name: string;
  file: File;
}

export interface SourceInputLabels {
  imageError: (code: RecognitionImageErrorCode) => string;
  folderPick: string;
  folderPickFailed: string;
}

export function mergeFolders(existing: readonly string[], answer: string | readonly string[] | null): string[] {
  const chosen = (answer === null ? [] : typeof answer === 'string' ? [answer] : answer).map((p) => p.trim()).filter((p) => p !== '');
  return [...new Set([...existing, ...chosen])];
}

// The lists live as long as the open dialog that owns them; closing it unmounts them.
export function useImportSourceInputs({ open, tab, active, labels }: { open: boolean; tab: ImportTab; active: boolean; labels: SourceInputLabels }) {
  const [images, setImages] = useState<ImageEntry[]>([]);
  const [folders, setFolders] = useState<string[]>([]);
  const [imageError, setImageError] = useState<string | null>(null);
  const [folderError, setFolderError] = useState<string | null>(null);
  const [pending, setPending] = useState(0);
  const [pickingFolders, setPickingFolders] = useState(false);
  const generation = useRef(0);
  const chain = useRef<Promise<void>>(Promise.resolve());
  const imagesRef = useRef(images);
  useLayoutEffect(() => {
    imagesRef.current = images;
  }, [images]);
  const nextId = useRef(1);
  const picking = useRef(false);
  const labelsRef = useRef(labels);
  useLayoutEffect(() => {
    labelsRef.current = labels;
  });

  const addImages = useCallback((files: readonly File[]) => {
    if (files.length === 0) return;
    const gen = generation.current;
    setPending((n) => n + 1);
    setImageError(null);
    const work = async () => {
      try {
        if (gen !== generation.current) return;
        if (imagesRef.current.length + files.length > MAX_IMAGES) throw new RecognitionImageError('too-many');
        const prepared = await prepareRecognitionImages(files);
        if (gen !== generation.current) return;
        const added = prepared.map((file, index) => ({ id: nextId.current++, name: files[index]!.name, file }));
        const all = [...imagesRef.current, ...added];
        if (all.reduce((sum, entry) => sum + entry.file.size, 0) > MAX_BATCH_BYTES) throw new RecognitionImageError('output-too-large');
        imagesRef.current = all;
        setImages(all);
      } catch (error) {
        if (gen !== generation.current) return;
        setImageError(labelsRef.current.imageError(error instanceof RecognitionImageError ? error.code : 'decode-failed'));
      } finally {
        if (gen === generation.current) setPending((n) => Math.max(0, n - 1));
      }
    };
    chain.current = chain.current.then(work, work);
  }, []);

  const removeImage = useCallback((id: number) => {
    setImages((list) => list.filter((entry) => entry.id !== id));
    setImageError(null);
  }, []);

  const pickFolders = useCallback(async () => {
    if (picking.current) return;
    picking.current = true;
    setPickingFolders(true);
    setFolderError(null);
    const gen = generation.current;
    try {
      const answer = await pickFoldersFromHost({ title: labelsRef.current.folderPick });
      if (gen === generation.current) setFolders((list) => mergeFolders(list, answer));
    } catch {
      if (gen === generation.current) setFolderError(labelsRef.current.folderPickFailed);
    } finally {
      picking.current = false;
      setPickingFolders(false);
    }
  }, []);

  const removeFolder = useCallback((path: string) => setFolders((list) => list.filter((p) => p !== path)), []);

  const reset = useCallback(() => {
    generation.current += 1;
    chain.current = Promise.resolve();
    imagesRef.current = [];
    setImages([]);
    setFolders([]);
    setImageError(null);
    setFolderError(null);
    setPending(0);
    setPickingFolders(false);
  }, []);

  // A paste of files anywhere in the page adds them while the screenshot list takes input.
  useEffect(() => {
    if (!open || !active || tab !== 'image') return;
    const onPaste = (event: ClipboardEvent) => {
      const files = [...(event.clipboardData?.files ?? [])];
      if (files.length === 0) return;
      event.preventDefault();
      addImages(files);
    };
    document.addEventListener('paste', onPaste);
    return () => document.removeEventListener('paste', onPaste);
  }, [open, active, tab, addImages]);

  return {
    images,
    folders,
    imageError,
    folderError,
    preparingImages: pending > 0,
    pickingFolders,
    addImages,
    removeImage,
    pickFolders,
    removeFolder,
    reset,
  };
}

export type ImportSourceInputs = ReturnType<typeof useImportSourceInputs>;
