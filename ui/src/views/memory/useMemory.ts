import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, getMemory, saveMemory } from '../../lib/native';
import { canSave } from './memoryText';

/** The Memory view's state and what it does: the load, the editor text, saving and the save key. */
export function useMemory() {
  const [editor, setEditor] = useState('');
  const [saved, setSaved] = useState('');
  const [updatedAt, setUpdatedAt] = useState(0);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [saveError, setSaveError] = useState('');

  const load = useCallback(async () => {
    setLoading(true);
    setLoadError('');
    try {
      const document = await getMemory();
      setEditor(document.memory);
      setSaved(document.memory);
      setUpdatedAt(document.updatedAt);
    } catch (error) {
      setLoadError(errorText(error));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const savable = canSave(editor, saved, saving);

  async function save() {
    if (!savable) return;
    const sent = editor;
    setSaving(true);
    setSaveError('');
    try {
      const document = await saveMemory(sent);
      setSaved(document.memory);
      // Text typed while the save was on its way stays in the editor.
      setEditor((current) => (current === sent ? document.memory : current));
      setUpdatedAt(document.updatedAt);
    } catch (error) {
      // The editor and its unsaved text stay; the error shows beside the save button.
      setSaveError(errorText(error));
    } finally {
      setSaving(false);
    }
  }

  // Command-S or Control-S saves, and never reaches the webview's own handling.
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey) || event.key.toLowerCase() !== 's') return;
      event.preventDefault();
      void saveRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return {
    editor,
    setEditor,
    changed: editor !== saved,
    updatedAt,
    loading,
    loadError,
    reload: () => void load(),
    savable,
    saving,
    saveError,
    save: () => void save(),
  };
}
